// Pure coverage logic over candle times: gaps with the US market holiday
// calendar, market hours, and whether a series covers a moment.
import { newYorkDate, type CalendarDate } from "./timeZones";
import {
  gapGrace,
  gapThreshold,
  maxLagSeconds,
  TIMEFRAME_SECONDS,
  type CandleTimeframe,
} from "./timeframes";

export const HOLIDAY_KEYS = [
  "newYear",
  "mlk",
  "presidents",
  "goodFriday",
  "memorial",
  "juneteenth",
  "independence",
  "labor",
  "thanksgiving",
  "dayAfterThanksgiving",
  "christmasEve",
  "christmas",
  "newYearsEve",
] as const;
export type HolidayKey = (typeof HOLIDAY_KEYS)[number];

export interface CandleGap {
  /** End of the last candle before the hole (its ts plus one step), UTC seconds. */
  from: number;
  /** Open of the next candle, UTC seconds. */
  to: number;
  holiday: HolidayKey | null;
}

export type CoverageStatus = { kind: "full" } | { kind: "partial"; lag: number } | { kind: "none" };

const DAY = 86_400;
const HOUR = 3600;
const SATURDAY = 6;

// --- US market holidays ------------------------------------------------------

const pad2 = (n: number): string => String(n).padStart(2, "0");
const dateKey = (year: number, month: number, day: number): string => `${year}-${pad2(month)}-${pad2(day)}`;
const weekdayOf = (year: number, month: number, day: number): number => new Date(Date.UTC(year, month - 1, day)).getUTCDay();
const daysIn = (year: number, month: number): number => new Date(Date.UTC(year, month, 0)).getUTCDate();

function nthWeekday(year: number, month: number, weekday: number, n: number): number {
  return 1 + ((weekday - weekdayOf(year, month, 1) + 7) % 7) + 7 * (n - 1);
}

function lastWeekday(year: number, month: number, weekday: number): number {
  const last = daysIn(year, month);
  return last - ((weekdayOf(year, month, last) - weekday + 7) % 7);
}

/** Saturday moves to the Friday before, Sunday to the Monday after. */
function observed(year: number, month: number, day: number): string {
  const shift = { 6: -1, 0: 1 }[weekdayOf(year, month, day)] ?? 0;
  const d = new Date(Date.UTC(year, month - 1, day + shift));
  return dateKey(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
}

/** Easter Sunday (anonymous Gregorian algorithm). */
export function easterSunday(year: number): CalendarDate {
  const a = year % 19;
  const b = Math.floor(year / 100);
  const c = year % 100;
  const d = Math.floor(b / 4);
  const e = b % 4;
  const f = Math.floor((b + 8) / 25);
  const g = Math.floor((b - f + 1) / 3);
  const h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4);
  const k = c % 4;
  const l = (32 + 2 * e + 2 * i - h - k) % 7;
  const m = Math.floor((a + 11 * h + 22 * l) / 451);
  const month = Math.floor((h + l - 7 * m + 114) / 31);
  const day = ((h + l - 7 * m + 114) % 31) + 1;
  return { year, month, day };
}

const calendars = new Map<number, Map<string, HolidayKey>>();

/** The holidays of a year by "YYYY-MM-DD"; a later entry for a date replaces an earlier one. */
export function usMarketHolidays(year: number): ReadonlyMap<string, HolidayKey> {
  let calendar = calendars.get(year);
  if (calendar) return calendar;
  calendar = new Map();
  const easter = easterSunday(year);
  const goodFriday = new Date(Date.UTC(year, easter.month - 1, easter.day - 2));
  const thanksgiving = nthWeekday(year, 11, 4, 4);
  const entries: [string, HolidayKey][] = [
    [observed(year, 1, 1), "newYear"],
    [dateKey(year, 1, nthWeekday(year, 1, 1, 3)), "mlk"],
    [dateKey(year, 2, nthWeekday(year, 2, 1, 3)), "presidents"],
    [dateKey(year, goodFriday.getUTCMonth() + 1, goodFriday.getUTCDate()), "goodFriday"],
    [dateKey(year, 5, lastWeekday(year, 5, 1)), "memorial"],
    ...(year >= 2022 ? [[observed(year, 6, 19), "juneteenth"] as [string, HolidayKey]] : []),
    [observed(year, 7, 4), "independence"],
    [dateKey(year, 9, nthWeekday(year, 9, 1, 1)), "labor"],
    [dateKey(year, 11, thanksgiving), "thanksgiving"],
    [dateKey(year, 11, thanksgiving + 1), "dayAfterThanksgiving"],
    [dateKey(year, 12, 24), "christmasEve"],
    [observed(year, 12, 25), "christmas"],
    [dateKey(year, 12, 31), "newYearsEve"],
  ];
  for (const [date, key] of entries) calendar.set(date, key);
  calendars.set(year, calendar);
  return calendar;
}

function holidayOfDate(date: CalendarDate): HolidayKey | null {
  return usMarketHolidays(date.year).get(dateKey(date.year, date.month, date.day)) ?? null;
}

/** The holiday of the New York date of `from`, else of `to` minus a minute. */
export function holidayAt(from: number, to: number): HolidayKey | null {
  return holidayOfDate(newYorkDate(from)) ?? holidayOfDate(newYorkDate(to - 60));
}

/** Holidays among the New York dates from `from` to `to` minus a minute: the first key and how many days. */
function holidaysWithin(from: number, to: number): { first: HolidayKey | null; days: number } {
  const first = holidayAt(from, to);
  let days = 0;
  const start = newYorkDate(from);
  const end = newYorkDate(to - 60);
  const last = Date.UTC(end.year, end.month - 1, end.day);
  let inner: HolidayKey | null = null;
  for (let t = Date.UTC(start.year, start.month - 1, start.day); t <= last; t += DAY * 1000) {
    const d = new Date(t);
    const key = holidayOfDate({ year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate() });
    if (key) {
      days += 1;
      inner ??= key;
    }
  }
  return { first: first ?? inner, days };
}

// --- market hours --------------------------------------------------------------

/** Closed all Saturday, Friday from 20:00 UTC and Sunday before 23:00 UTC. */
export function marketClosedAt(seconds: number): boolean {
  const d = new Date(seconds * 1000);
  const weekday = d.getUTCDay();
  const hour = d.getUTCHours();
  return weekday === SATURDAY || (weekday === 5 && hour >= 20) || (weekday === 0 && hour < 23);
}

/** The length of the weekend closure of `marketClosedAt` (Friday 20:00 to Sunday 23:00). */
export const WEEKEND_CLOSED_SECONDS = 51 * HOUR;

export function marketOpenAt(seconds: number): boolean {
  return !marketClosedAt(seconds) && holidayOfDate(newYorkDate(seconds)) === null;
}

const OPEN_STEP = 900;

/** Open market seconds from `from` to `to`, walked in 15-minute steps; stops once over `cap`. */
export function openSecondsBetween(from: number, to: number, cap: number): number {
  let total = 0;
  for (let t = from; t < to && total <= cap; t += OPEN_STEP) {
    if (marketOpenAt(t)) total += Math.min(OPEN_STEP, to - t);
  }
  return total;
}

/** Whether a series whose last candle opened at `last` covers the moment `t`. */
export function coverageStatus(last: number, tf: CandleTimeframe, t: number): CoverageStatus {
  const step = TIMEFRAME_SECONDS[tf];
  const end = last + step;
  if (t < end) return { kind: "full" };
  const maxLag = maxLagSeconds(tf);
  const open = openSecondsBetween(end, t + 1, maxLag + step);
  // Taken while the market was closed: the last candle before the close covers it.
  if (open === 0) return { kind: "full" };
  const lag = Math.ceil(open / step);
  return lag <= maxLag / step ? { kind: "partial", lag } : { kind: "none" };
}

// --- gaps ----------------------------------------------------------------------

const SATURDAY_PROBE = 6 * HOUR;

function spansSaturday(prev: number, ts: number): boolean {
  for (let t = prev; t <= ts; t += SATURDAY_PROBE) {
    if (new Date(t * 1000).getUTCDay() === SATURDAY) return true;
  }
  return new Date(ts * 1000).getUTCDay() === SATURDAY;
}

/**
 * Turns holes between consecutive candles (`prev`, `ts`) into gaps. The normal
 * weekend closure and holiday closures are expected; a hole longer than what
 * they explain (a missing week, say) stays a gap.
 */
export function classifyGaps(pairs: ReadonlyArray<readonly [number, number]>, tf: CandleTimeframe): CandleGap[] {
  const step = TIMEFRAME_SECONDS[tf];
  const slack = step + gapGrace(tf);
  const gaps: CandleGap[] = [];
  for (const [prev, ts] of pairs) {
    const weekend = spansSaturday(prev, ts) ? WEEKEND_CLOSED_SECONDS : 0;
    const length = ts - prev;
    if (weekend > 0 && length <= weekend + slack) continue;
    const from = prev + step;
    const holidays = holidaysWithin(from, ts);
    const explained = holidays.first !== null && length <= weekend + holidays.days * DAY + slack;
    gaps.push({ from, to: ts, holiday: explained ? holidays.first : null });
  }
  return gaps;
}

/** Gaps of an ascending list of candle times. */
export function findGaps(times: ArrayLike<number>, tf: CandleTimeframe): CandleGap[] {
  const threshold = gapThreshold(tf);
  const pairs: [number, number][] = [];
  for (let i = 1; i < times.length; i += 1) {
    if (times[i] - times[i - 1] > threshold) pairs.push([times[i - 1], times[i]]);
  }
  return classifyGaps(pairs, tf);
}

/** Splits gaps into real gaps and holiday breaks, each in time order. */
export function splitGaps(list: readonly CandleGap[]): { gaps: CandleGap[]; holidays: CandleGap[] } {
  return {
    gaps: list.filter((gap) => gap.holiday === null),
    holidays: list.filter((gap) => gap.holiday !== null),
  };
}

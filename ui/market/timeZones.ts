// UTC offsets of the two IANA zones the market data needs (New York for US
// brokers, holidays and the weekly reopen; Athens for EU brokers), read from
// the web view's own time-zone database.

export type IanaZone = "America/New_York" | "Europe/Athens";

const HOUR_MS = 3_600_000;
const DAY_HOURS = 24;

const formatters = new Map<IanaZone, Intl.DateTimeFormat>();
// Per zone: UTC hour number -> offset in minutes.
const hourOffsets = new Map<IanaZone, Map<number, number>>();

function formatterOf(zone: IanaZone): Intl.DateTimeFormat {
  let formatter = formatters.get(zone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      hourCycle: "h23",
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
    });
    formatters.set(zone, formatter);
  }
  return formatter;
}

const EN_US_DATE_TIME = /^(\d{2})\/(\d{2})\/(\d+), (\d{2}):(\d{2})$/;
// Before 1800 both zones kept one local mean time. Measuring there also keeps
// clear of the years the formatter writes short (before 1000) or without
// their era (before year 1).
const MEAN_TIME_UNTIL_MS = Date.UTC(1800, 0, 1);

/** The zone's offset at the start of a UTC hour: its wall clock there, read as UTC, minus the hour. */
function measureOffset(zone: IanaZone, hourStartMs: number): number {
  const at = Math.max(hourStartMs, MEAN_TIME_UNTIL_MS);
  const match = EN_US_DATE_TIME.exec(formatterOf(zone).format(at));
  if (!match) throw new Error(`Unexpected date format for ${zone}`);
  const [, month, day, year, hour, minute] = match.map(Number);
  const wall = Date.UTC(year, month - 1, day, hour, minute);
  return Math.round((wall - at) / 60_000);
}

// These zones change their offset twice a year, months apart: a span of four
// weeks holds at most one change, which halving the span finds. A few
// readings of the time-zone database per span, not one or two a day: each
// reading is slow in the window's web view.
const SPAN_HOURS = 28 * DAY_HOURS;

function fillSpan(zone: IanaZone, cache: Map<number, number>, span: number): void {
  const first = span * SPAN_HOURS;
  const last = first + SPAN_HOURS;
  const read = (hour: number) => cache.get(hour) ?? measureOffset(zone, hour * HOUR_MS);
  const start = read(first);
  const end = read(last);
  cache.set(last, end);
  // The first hour of the span with the end's offset.
  let before = first;
  let change = last;
  if (start !== end) {
    while (change - before > 1) {
      const middle = Math.floor((before + change) / 2);
      if (read(middle) === start) before = middle;
      else change = middle;
    }
  }
  for (let h = first; h < last; h += 1) cache.set(h, h < change ? start : end);
}

// The latest answers, by the hour's last three bits: consecutive candles mostly
// fall in the same hour, and a wall clock and its first guess are hours apart.
const recentZone: (IanaZone | null)[] = new Array(8).fill(null);
const recentHour = new Float64Array(8).fill(Number.NaN);
const recentOffset = new Float64Array(8);

/** Minutes the zone is ahead of UTC at an instant, taken at the start of its UTC hour. */
export function zoneOffsetMinutes(zone: IanaZone, instantMs: number): number {
  const hour = Math.floor(instantMs / HOUR_MS);
  const slot = hour & 7;
  if (recentHour[slot] === hour && recentZone[slot] === zone) return recentOffset[slot];
  const offset = hourOffset(zone, hour);
  recentZone[slot] = zone;
  recentHour[slot] = hour;
  recentOffset[slot] = offset;
  return offset;
}

function hourOffset(zone: IanaZone, hour: number): number {
  let cache = hourOffsets.get(zone);
  if (!cache) {
    cache = new Map();
    hourOffsets.set(zone, cache);
  }
  let offset = cache.get(hour);
  if (offset === undefined) {
    // A span's first hour filled by the span before is only that span's end: fill its own span.
    fillSpan(zone, cache, Math.floor(hour / SPAN_HOURS));
    offset = cache.get(hour)!;
  }
  return offset;
}

/** UTC milliseconds of a wall-clock time of the zone (given as milliseconds read as if UTC). */
export function wallClockToUtc(zone: IanaZone, wallMs: number): number {
  const guess = wallMs - zoneOffsetMinutes(zone, wallMs) * 60_000;
  return wallMs - zoneOffsetMinutes(zone, guess) * 60_000;
}

export interface CalendarDate {
  year: number;
  month: number; // 1 to 12
  day: number;
}

/** The calendar date of an instant (UTC seconds) in New York. */
export function newYorkDate(seconds: number): CalendarDate {
  const ms = seconds * 1000;
  const wall = new Date(ms + zoneOffsetMinutes("America/New_York", ms) * 60_000);
  return { year: wall.getUTCFullYear(), month: wall.getUTCMonth() + 1, day: wall.getUTCDate() };
}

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

const EN_US_DATE_TIME = /^(\d{2})\/(\d{2})\/(\d{4}), (\d{2}):(\d{2})$/;

/** The zone's offset at the start of a UTC hour: its wall clock there, read as UTC, minus the hour. */
function measureOffset(zone: IanaZone, hourStartMs: number): number {
  const match = EN_US_DATE_TIME.exec(formatterOf(zone).format(hourStartMs));
  if (!match) throw new Error(`Unexpected date format for ${zone}`);
  const [, month, day, year, hour, minute] = match.map(Number);
  const wall = Date.UTC(year, month - 1, day, hour, minute);
  return Math.round((wall - hourStartMs) / 60_000);
}

function fillDay(zone: IanaZone, cache: Map<number, number>, day: number): void {
  const first = day * DAY_HOURS;
  const start = cache.get(first) ?? measureOffset(zone, first * HOUR_MS);
  const end = cache.get(first + DAY_HOURS) ?? measureOffset(zone, (first + DAY_HOURS) * HOUR_MS);
  cache.set(first + DAY_HOURS, end);
  // These zones change their offset at most once a day: the same offset at
  // both ends holds for every hour between them.
  for (let h = 0; h < DAY_HOURS; h += 1) {
    const offset = start === end || h === 0 ? start : measureOffset(zone, (first + h) * HOUR_MS);
    cache.set(first + h, offset);
  }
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
    // A day boundary filled by the day before is only that day's end: fill its own day.
    fillDay(zone, cache, Math.floor(hour / DAY_HOURS));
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

// Broker server time zones: MT5 writes bar times on the broker's wall clock;
// candles are stored in UTC. Also guesses the zone from the weekly reopen.
import { getSetting, setSetting } from "../journal/db";
import { knownPair } from "../shell/pairs/catalogue";
import { gapsOverSeconds, storedSeries } from "./api";
import { wallClockToUtc, zoneOffsetMinutes } from "./timeZones";

export const BROKER_ZONES = ["us-dst", "eu-dst", "utc+0", "utc+1", "utc+2", "utc+3"] as const;
export type BrokerZone = (typeof BROKER_ZONES)[number];
export const DEFAULT_BROKER_ZONE: BrokerZone = "us-dst";

export const ZONE_LABELS: Record<BrokerZone, string> = {
  "us-dst": "GMT+2 / +3 (US DST)",
  "eu-dst": "GMT+2 / +3 (EU DST)",
  "utc+0": "GMT+0",
  "utc+1": "GMT+1",
  "utc+2": "GMT+2",
  "utc+3": "GMT+3",
};

export const isBrokerZone = (text: unknown): text is BrokerZone =>
  typeof text === "string" && (BROKER_ZONES as readonly string[]).includes(text);

export function zoneLabel(zone: BrokerZone, t: (key: string) => string): string {
  if (zone === "us-dst") return t("market.zoneUs");
  if (zone === "eu-dst") return t("market.zoneEu");
  return ZONE_LABELS[zone];
}

const HOUR_MS = 3_600_000;
// US brokers keep New York time plus 7 hours: the week opens at midnight.
const US_BROKER_SHIFT_MS = 7 * HOUR_MS;

const fixedHours = (zone: BrokerZone): number => Number(zone.slice(4));

/** UTC seconds of a broker wall-clock time (milliseconds read as if UTC). */
export function brokerTimeToUtc(zone: BrokerZone, wallMs: number): number {
  let utcMs: number;
  if (zone === "us-dst") utcMs = wallClockToUtc("America/New_York", wallMs - US_BROKER_SHIFT_MS);
  else if (zone === "eu-dst") utcMs = wallClockToUtc("Europe/Athens", wallMs);
  else utcMs = wallMs - fixedHours(zone) * HOUR_MS;
  return Math.round(utcMs / 1000);
}

/** The broker wall clock (milliseconds read as if UTC) of a UTC moment in seconds. */
export function utcToBrokerTime(zone: BrokerZone, seconds: number): number {
  const ms = seconds * 1000;
  if (zone === "us-dst") return ms + (zoneOffsetMinutes("America/New_York", ms) + 420) * 60_000;
  if (zone === "eu-dst") return ms + zoneOffsetMinutes("Europe/Athens", ms) * 60_000;
  return ms + fixedHours(zone) * HOUR_MS;
}

export async function loadBrokerZone(): Promise<BrokerZone> {
  const stored = await getSetting("broker_timezone");
  return isBrokerZone(stored) ? stored : DEFAULT_BROKER_ZONE;
}

export function saveBrokerZone(zone: BrokerZone): Promise<void> {
  return setSetting("broker_timezone", zone);
}

// --- guessing the zone from the weekly reopen ---------------------------------------

export interface ZoneGuess {
  zones: BrokerZone[];
  weeks: number;
}

const REOPEN_PAUSE_MS = 36 * HOUR_MS;
const WEEK_MINUTES = 10_080;
// Minute 0 of a New York week is Thursday 00:00 (the epoch's weekday).
const SUNDAY_MINUTE = 4320;
const MIN_REOPENS = 4;
const MIN_SHARE = 0.8;

/** The later time of every two consecutive times at least 36 hours apart. */
export function reopenTimes(ascendingWallMs: ArrayLike<number>): number[] {
  const reopens: number[] = [];
  for (let i = 1; i < ascendingWallMs.length; i += 1) {
    if (ascendingWallMs[i] - ascendingWallMs[i - 1] >= REOPEN_PAUSE_MS) reopens.push(ascendingWallMs[i]);
  }
  return reopens;
}

/** Sunday reopen hours (New York) expected for a symbol: metals 18:00, currencies 17:00. */
export function reopenHoursFor(symbol: string): number[] {
  const entry = knownPair(symbol);
  if (!entry) return [17, 18];
  return entry.group === "metals" ? [18] : [17];
}

function newYorkWeekMinute(utcMs: number): number {
  const minutes = utcMs / 60_000 + zoneOffsetMinutes("America/New_York", utcMs);
  return Math.round(((minutes % WEEK_MINUTES) + WEEK_MINUTES) % WEEK_MINUTES);
}

export function detectBrokerZone(reopens: readonly number[], symbol: string): ZoneGuess | null {
  if (reopens.length < MIN_REOPENS) return null;
  const shares = BROKER_ZONES.map((zone) => {
    const counts = new Map<number, number>();
    let mode = -1;
    let best = 0;
    for (const reopen of reopens) {
      const minute = newYorkWeekMinute(brokerTimeToUtc(zone, reopen) * 1000);
      const count = (counts.get(minute) ?? 0) + 1;
      counts.set(minute, count);
      // Strictly more: on a tie the minute met first stays.
      if (count > best) {
        best = count;
        mode = minute;
      }
    }
    return { zone, mode, share: best / reopens.length };
  });
  const top = Math.max(...shares.map((entry) => entry.share));
  if (top < MIN_SHARE) return null;
  const candidates = shares.filter((entry) => entry.share === top);
  const hours = reopenHoursFor(symbol);
  const preferred = candidates.filter((entry) =>
    hours.some((hour) => {
      const start = SUNDAY_MINUTE + 60 * hour;
      return entry.mode >= start && entry.mode < start + 60;
    }),
  );
  return { zones: (preferred.length > 0 ? preferred : candidates).map((entry) => entry.zone), weeks: reopens.length };
}

/** Guess from a file's bar times (broker wall clock, ascending): independent of the chosen zone. */
export function detectZoneFromTimes(ascendingWallMs: ArrayLike<number>, symbol: string): ZoneGuess | null {
  return detectBrokerZone(reopenTimes(ascendingWallMs), symbol);
}

const WEEKEND_HOLE_SECONDS = 126_000;
const INTRADAY = new Set(["M5", "M15", "M30", "H1"]);

/** Guess from the most populous stored intraday series, read back under the current zone. */
export async function detectZoneFromStored(current: BrokerZone): Promise<ZoneGuess | null> {
  const intraday = (await storedSeries(null)).filter((row) => INTRADAY.has(row.timeframe));
  if (intraday.length === 0) return null;
  // The most populous; on a tie the first in symbol and timeframe order.
  const { symbol, timeframe } = intraday.reduce((best, row) => (row.count > best.count ? row : best));
  const holes = await gapsOverSeconds(symbol, timeframe, WEEKEND_HOLE_SECONDS);
  const reopens = holes
    .map(([prev, ts]) => [utcToBrokerTime(current, prev), utcToBrokerTime(current, ts)] as const)
    .filter(([prev, ts]) => ts - prev >= REOPEN_PAUSE_MS)
    .map(([, ts]) => ts);
  return detectBrokerZone(reopens, symbol);
}

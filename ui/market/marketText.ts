// Texts and figures of the market data page and the import dialog.
import { fmtCount, fmtDate, fmtFixed, fmtTime } from "../shell/format";
import { translate, translatePlural } from "../shell/i18n/lookup";
import type { UnmatchedScreenshot } from "./api";
import { CandleWorkBusy, CandleWorkStale } from "./candleWork";
import { CANDLE_TIMEFRAMES, TIMEFRAME_SECONDS, type CandleTimeframe } from "./timeframes";
import { zoneLabel } from "./zones";
import { ZoneChangeClash } from "./zoneMoves";

const DAY = 86_400;

const STALE_TEXTS = {
  zone: "market.zoneChangedElsewhere",
  candles: "market.candlesChangedElsewhere",
  lost: "market.candleWorkLost",
} as const;

/**
 * The text of a failure shown on the page or in the dialog; a refused start
 * says what runs, or that it stopped and when candle work can start again.
 */
export function failureText(error: unknown): string {
  if (error instanceof CandleWorkBusy && error.freeInMs !== null) {
    const seconds = Math.max(1, Math.ceil(error.freeInMs / 1000));
    return translatePlural(error.running === "import" ? "market.importStopped" : "market.zoneChangeStopped", seconds, {
      count: fmtCount(seconds),
    });
  }
  if (error instanceof CandleWorkBusy) return translate(error.running === "import" ? "market.importRunning" : "market.zoneConverting");
  if (error instanceof CandleWorkStale) return translate(STALE_TEXTS[error.reason]);
  if (error instanceof ZoneChangeClash) {
    return translate("market.zoneClash", {
      symbol: error.symbol,
      tf: error.timeframe,
      time: dateTimeOf(error.ts),
      zone: zoneLabel(error.zone, translate),
    });
  }
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** "2.3 MB" over a million bytes, else whole kilobytes (at least 1). */
export function sizeText(bytes: number): string {
  if (bytes > 1_000_000) return `${fmtFixed(bytes / 1_000_000, 1)} MB`;
  return `${fmtCount(Math.max(1, Math.round(bytes / 1000)))} KB`;
}

/** Minutes under two hours, else hours with one decimal unless whole. */
export function lengthText(seconds: number): string {
  const minutes = seconds / 60;
  if (minutes < 120) return translate("market.minutes", { n: fmtCount(Math.round(minutes)) });
  const hours = minutes / 60;
  return translate("market.hours", { n: Number.isInteger(hours) ? fmtCount(hours) : fmtFixed(hours, 1) });
}

/** Weekdays (by UTC date) from the day after the last candle (after its end on D1) up to now. */
export function weekdaysBehind(last: number, tf: CandleTimeframe, now: number): number {
  const anchor = tf === "D1" ? last + TIMEFRAME_SECONDS.D1 : last;
  let day = Math.floor(anchor / DAY) + 1;
  const today = Math.floor(now / DAY);
  let count = 0;
  for (; day <= today; day += 1) {
    const weekday = new Date(day * DAY * 1000).getUTCDay();
    if (weekday !== 0 && weekday !== 6) count += 1;
  }
  return count;
}

/** A stored UTC stamp ("YYYY-MM-DD HH:MM:SS") as the local time of today, or its date. */
export function lastImportText(stamp: string | null, now: Date = new Date()): string {
  if (!stamp) return "—";
  const at = new Date(`${stamp.replace(" ", "T")}Z`);
  if (Number.isNaN(at.getTime())) return "—";
  const sameDay = at.toDateString() === now.toDateString();
  return sameDay ? translate("market.todayAt", { time: fmtTime(at) }) : fmtDate(at);
}

export const dateOf = (seconds: number): string => fmtDate(new Date(seconds * 1000));
export const dateTimeOf = (seconds: number): string => {
  const d = new Date(seconds * 1000);
  return `${fmtDate(d)} ${fmtTime(d)}`;
};

/** Series rows by symbol (locale order), then in timeframe order. */
export function sortSeries<T extends { symbol: string; timeframe: CandleTimeframe }>(rows: readonly T[]): T[] {
  return [...rows].sort(
    (a, b) =>
      a.symbol.localeCompare(b.symbol) || CANDLE_TIMEFRAMES.indexOf(a.timeframe) - CANDLE_TIMEFRAMES.indexOf(b.timeframe),
  );
}

export interface UnmatchedGroup {
  symbol: string;
  timeframe: string;
  reason: UnmatchedScreenshot["reason"];
  edge: number | null;
  shots: UnmatchedScreenshot[];
}

/** Unmatched screenshots by symbol, timeframe and reason, in order of first appearance. */
export function groupUnmatched(list: readonly UnmatchedScreenshot[]): UnmatchedGroup[] {
  const groups = new Map<string, UnmatchedGroup>();
  for (const shot of list) {
    const key = `${shot.symbol}|${shot.timeframe}|${shot.reason}`;
    let group = groups.get(key);
    if (!group) {
      group = { symbol: shot.symbol, timeframe: shot.timeframe, reason: shot.reason, edge: shot.edge, shots: [] };
      groups.set(key, group);
    }
    group.shots.push(shot);
  }
  return [...groups.values()];
}

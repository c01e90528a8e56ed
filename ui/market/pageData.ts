// Choices the analysis and patterns pages make about their data: which
// timeframe to read, which candle to anchor on, whether a moment is covered.
import { coverageStatus } from "./coverage";
import type { Candle, CandleTimeframe } from "./timeframes";
import { isCandleTimeframe } from "./timeframes";

export type CandleCounts = ReadonlyMap<string, number>;

export const countsOf = (rows: ReadonlyArray<{ timeframe: string; count: number }>): CandleCounts =>
  new Map(rows.map((row) => [row.timeframe, Number(row.count)]));

/** Index of the last candle opened at or before `ts`, or −1. */
export function lastIndexAtOrBefore(candles: readonly Candle[], ts: number): number {
  let lo = 0;
  let hi = candles.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (candles[mid].ts <= ts) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// --- analysis page -------------------------------------------------------------------

export const ANALYSIS_MIN_CANDLES = 100;
export const ANALYSIS_MIN_HIGHER = 30;
export const ANALYSIS_MIN_ANCHOR = 40;
export const ANALYSIS_SEARCH_MIN_ANCHOR = 92;
export const ANALYSIS_CHART_CANDLES = 80;
export const ANALYSIS_FALLBACK: readonly CandleTimeframe[] = ["M15", "M30", "H1", "H4", "D1", "M5"];
export const ANALYSIS_SEARCH = { window: 30, lookAhead: 12, minSimilarity: 0.8, since: null } as const;

/** The default timeframe when it has enough candles, else the first that has in the fallback order. */
export function analysisTimeframe(counts: CandleCounts, defaultTimeframe: string | null): CandleTimeframe | null {
  const usable = (tf: string) => (counts.get(tf) ?? 0) >= ANALYSIS_MIN_CANDLES;
  if (defaultTimeframe && isCandleTimeframe(defaultTimeframe) && usable(defaultTimeframe)) return defaultTimeframe;
  return ANALYSIS_FALLBACK.find(usable) ?? null;
}

export type ShotStatus = { kind: "ok" } | { kind: "before" } | { kind: "after" } | { kind: "partial"; lag: number };

/** Whether the series covers a picked moment (UTC seconds); no moment or no candles is ok. */
export function momentStatus(candles: readonly Candle[], timeframe: CandleTimeframe, moment: number | null): ShotStatus {
  if (moment === null || candles.length === 0) return { kind: "ok" };
  if (moment < candles[0].ts) return { kind: "before" };
  const coverage = coverageStatus(candles[candles.length - 1].ts, timeframe, moment);
  if (coverage.kind === "full") return { kind: "ok" };
  if (coverage.kind === "partial") return { kind: "partial", lag: coverage.lag };
  return { kind: "after" };
}

/** The analysed candle: the picked moment's when it is covered, else the latest. */
export function analysisAnchor(candles: readonly Candle[], moment: number | null, status: ShotStatus): number {
  if (moment === null || status.kind !== "ok") return candles.length - 1;
  return lastIndexAtOrBefore(candles, moment);
}

// --- patterns page -------------------------------------------------------------------

export const PATTERN_TIMEFRAMES: readonly CandleTimeframe[] = ["M15", "M30", "H1", "H4", "D1"];
export const PATTERNS_MIN_CANDLES = 300;
export const WINDOW_CHOICES = [20, 30, 50] as const;
export const LOOK_AHEAD_CHOICES = [6, 12, 24] as const;
export const SIMILARITY_CHOICES = [70, 75, 80, 85, 90] as const;
export const HISTORY_CHOICES = ["all", "1y", "6m"] as const;
export type HistoryChoice = (typeof HISTORY_CHOICES)[number];
export const HISTORY_DAYS: Record<HistoryChoice, number | null> = { all: null, "1y": 365, "6m": 182 };
export const MATCHES_SHOWN = 6;

/** The default timeframe when it has enough candles, else the offered one with the most. */
export function patternsTimeframe(counts: CandleCounts, defaultTimeframe: string | null): CandleTimeframe | null {
  const usable = PATTERN_TIMEFRAMES.filter((tf) => (counts.get(tf) ?? 0) >= PATTERNS_MIN_CANDLES);
  if (defaultTimeframe && (usable as readonly string[]).includes(defaultTimeframe)) return defaultTimeframe as CandleTimeframe;
  let best: CandleTimeframe | null = null;
  for (const tf of usable) if (best === null || counts.get(tf)! > counts.get(best)!) best = tf;
  return best;
}

/** The last candle at or before the picked moment (the first when none is), or the latest. */
export function patternsAnchor(candles: readonly Candle[], moment: number | null): number {
  if (moment === null) return candles.length - 1;
  return Math.max(0, lastIndexAtOrBefore(candles, moment));
}

export const searchMinAnchor = (window: number, lookAhead: number): number => 2 * window + lookAhead + 20;

/** `since` of a history choice, counted back from the anchor candle. */
export function historySince(anchorTs: number, history: HistoryChoice): number | null {
  const days = HISTORY_DAYS[history];
  return days === null ? null : anchorTs - days * 86400;
}

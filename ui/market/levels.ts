// The levels engine: ATR, swings, trend structure, support and resistance
// zones and momentum read out of an ascending candle list. Pure functions on
// candle indices; nothing here touches the database or the clock.
import type { Candle } from "./timeframes";

export type Trend = "up" | "down" | "range";
export type Momentum = "slowing" | "rising" | "steady";
export type TradingSession = "london" | "newYork" | "asia";

export interface SwingPoint {
  index: number;
  ts: number;
  price: number;
  kind: "high" | "low";
}

export interface TrendStructure {
  trend: Trend;
  /** The last two swing highs, oldest first (fewer when fewer exist). */
  highs: SwingPoint[];
  lows: SwingPoint[];
}

export interface PriceZone {
  low: number;
  high: number;
  touches: number;
}

export type LevelsToWatch =
  | {
      trend: "up" | "down";
      above: PriceZone | null;
      below: PriceZone | null;
      structureLevel: number | null;
    }
  | { trend: "range"; low: number; high: number };

export interface CandleAnalysis {
  anchor: number;
  price: number;
  atr: number;
  main: TrendStructure;
  higher: TrendStructure | null;
  support: PriceZone | null;
  resistance: PriceZone | null;
  momentum: Momentum;
  watch: LevelsToWatch;
}

export interface HigherSeries {
  bars: readonly Candle[];
  anchor: number;
}

export const TREND_LABEL_KEYS: Record<Trend, string> = {
  up: "analysis.uptrend",
  down: "analysis.downtrend",
  range: "analysis.range",
};

export const ATR_PERIOD = 14;
const SWING_SIDE = 3;
const MAIN_LOOKBACK = 200;
const HIGHER_LOOKBACK = 120;
const HIGHER_MIN_ANCHOR = 30;
const RANGE_CANDLES = 51;
const ZONE_MERGE_ATR = 0.6;
const ZONE_MIN_WIDTH_ATR = 0.3;

/** True range per candle, then a running mean until `period` candles, Wilder's smoothing after. */
export function atr(candles: readonly Candle[], period = ATR_PERIOD): number[] {
  return atrValues(candles, period, candles.length);
}

function atrValues(candles: readonly Candle[], period: number, count: number): number[] {
  const out = new Array<number>(count);
  let value = 0;
  for (let i = 0; i < count; i++) {
    const c = candles[i];
    let tr = c.high - c.low;
    if (i > 0) {
      const prevClose = candles[i - 1].close;
      tr = Math.max(tr, Math.abs(c.high - prevClose), Math.abs(c.low - prevClose));
    }
    value = i < period ? (value * i + tr) / (i + 1) : (value * (period - 1) + tr) / period;
    out[i] = value;
  }
  return out;
}

/** The trading session of a moment (UTC Unix seconds), by its UTC hour. */
export function sessionAt(seconds: number): TradingSession {
  const hour = new Date(seconds * 1000).getUTCHours();
  if (hour >= 7 && hour <= 11) return "london";
  if (hour >= 12 && hour <= 20) return "newYork";
  return "asia";
}

/**
 * Swing highs and lows between two indices (inclusive): k strictly lower
 * highs before and k highs not above after (lows mirrored). The last k
 * candles before `to` can never qualify.
 */
export function swingPoints(candles: readonly Candle[], from: number, to: number, k = SWING_SIDE): SwingPoint[] {
  const points: SwingPoint[] = [];
  const last = Math.min(to, candles.length - 1) - k;
  for (let a = Math.max(from, k, 0); a <= last; a++) {
    const { high, low, ts } = candles[a];
    let isHigh = true;
    let isLow = true;
    for (let j = 1; j <= k && (isHigh || isLow); j++) {
      const before = candles[a - j];
      const after = candles[a + j];
      if (!(before.high < high) || after.high > high) isHigh = false;
      if (!(before.low > low) || after.low < low) isLow = false;
    }
    if (isHigh) points.push({ index: a, ts, price: high, kind: "high" });
    if (isLow) points.push({ index: a, ts, price: low, kind: "low" });
  }
  return points;
}

function structureOf(points: readonly SwingPoint[]): TrendStructure {
  const highs = points.filter((p) => p.kind === "high").slice(-2);
  const lows = points.filter((p) => p.kind === "low").slice(-2);
  let trend: Trend = "range";
  if (highs.length === 2 && lows.length === 2) {
    if (highs[1].price > highs[0].price && lows[1].price > lows[0].price) trend = "up";
    else if (highs[1].price < highs[0].price && lows[1].price < lows[0].price) trend = "down";
  }
  return { trend, highs, lows };
}

/** Trend from the last two swing highs and lows up to `index`. */
export function structureAt(
  candles: readonly Candle[],
  index: number,
  lookback = MAIN_LOOKBACK,
  k = SWING_SIDE,
): TrendStructure {
  return structureOf(swingPoints(candles, Math.max(0, index - lookback), index, k));
}

/** Clusters swing prices lying within `merge` of each other; narrow clusters widen to `minWidth`. */
export function zonesFromSwings(points: readonly SwingPoint[], merge: number, minWidth: number): PriceZone[] {
  const prices = points.map((p) => p.price).sort((a, b) => a - b);
  const zones: PriceZone[] = [];
  for (const price of prices) {
    const current = zones[zones.length - 1];
    if (current && price - current.high <= merge) {
      current.high = price;
      current.touches += 1;
    } else {
      zones.push({ low: price, high: price, touches: 1 });
    }
  }
  for (const zone of zones) {
    const pad = Math.max(0, (minWidth - (zone.high - zone.low)) / 2);
    zone.low -= pad;
    zone.high += pad;
  }
  return zones;
}

function meanBody(candles: readonly Candle[], from: number, to: number): number {
  let sum = 0;
  let count = 0;
  for (let i = Math.max(0, from); i <= to; i++) {
    sum += Math.abs(candles[i].close - candles[i].open);
    count += 1;
  }
  return count === 0 ? 0 : sum / count;
}

/** The last 5 bodies against the 20 before them. */
export function momentumAt(candles: readonly Candle[], index: number): Momentum {
  const recent = meanBody(candles, index - 4, index);
  const earlier = meanBody(candles, index - 24, index - 5);
  if (earlier === 0) return "steady";
  const ratio = recent / earlier;
  if (ratio < 0.7) return "slowing";
  if (ratio > 1.3) return "rising";
  return "steady";
}

function rangeWatch(candles: readonly Candle[], index: number, main: TrendStructure, price: number): LevelsToWatch {
  const from = Math.max(0, index - (RANGE_CANDLES - 1));
  const window = candles.slice(from, index + 1);
  const lows = main.lows.length > 0 ? main.lows.map((p) => p.price) : window.map((c) => c.low);
  const highs = main.highs.length > 0 ? main.highs.map((p) => p.price) : window.map((c) => c.high);
  return { trend: "range", low: Math.min(...lows, price), high: Math.max(...highs, price) };
}

/** The whole read of one candle: structure on both timeframes, nearest zones, momentum, levels to watch. */
export function analyzeCandles(candles: readonly Candle[], anchor: number, higher?: HigherSeries | null): CandleAnalysis {
  // Each value depends only on the candles before it: no need to run past the anchor.
  const atrAtAnchor = atrValues(candles, ATR_PERIOD, anchor + 1)[anchor];
  const price = candles[anchor].close;
  const swings = swingPoints(candles, Math.max(0, anchor - MAIN_LOOKBACK), anchor, SWING_SIDE);
  const main = structureOf(swings);
  const zones = zonesFromSwings(swings, ZONE_MERGE_ATR * atrAtAnchor, ZONE_MIN_WIDTH_ATR * atrAtAnchor);

  let resistance: PriceZone | null = null;
  let support: PriceZone | null = null;
  for (const zone of zones) {
    if (zone.low > price && (resistance === null || zone.low < resistance.low)) resistance = zone;
    if (zone.high < price && (support === null || zone.high > support.high)) support = zone;
  }

  let watch: LevelsToWatch;
  if (main.trend === "up") {
    watch = { trend: "up", above: resistance, below: support, structureLevel: main.lows.at(-1)?.price ?? null };
  } else if (main.trend === "down") {
    watch = { trend: "down", above: resistance, below: support, structureLevel: main.highs.at(-1)?.price ?? null };
  } else {
    watch = rangeWatch(candles, anchor, main, price);
  }

  const higherStructure =
    higher && higher.anchor >= HIGHER_MIN_ANCHOR
      ? structureAt(higher.bars, higher.anchor, HIGHER_LOOKBACK, SWING_SIDE)
      : null;

  return {
    anchor,
    price,
    atr: atrAtAnchor,
    main,
    higher: higherStructure,
    support,
    resistance,
    momentum: momentumAt(candles, anchor),
    watch,
  };
}

// Candle fixtures for the market tests: hand-written bars and zigzag series
// whose swing points sit exactly on the turning candles.
import type { Candle } from "./timeframes";

export const HOUR = 3600;
/** Monday 2024-01-08 00:00 UTC. */
export const T0 = Date.UTC(2024, 0, 8) / 1000;

/** Bars from [open, high, low, close] rows, one step apart. */
export function bars(rows: ReadonlyArray<readonly [number, number, number, number]>, step = HOUR, start = T0): Candle[] {
  return rows.map(([open, high, low, close], i) => ({ ts: start + i * step, open, high, low, close }));
}

/** Bars whose only interesting field is the high (or low): the rest sit around it. */
export function highsOnly(highs: readonly number[]): Candle[] {
  return bars(highs.map((h) => [h - 1, h, h - 2, h - 1] as const));
}

export function lowsOnly(lows: readonly number[]): Candle[] {
  return bars(lows.map((l) => [l + 1, l + 2, l, l + 1] as const));
}

/**
 * A close path through the turning prices, `legLength` candles per leg, each
 * candle opening at the previous close with a wick of `wick` on both sides.
 * Every turn becomes a swing point on the candle that closes at it.
 */
export function zigzag(turns: readonly number[], legLength = 6, wick = 0.1, step = HOUR, start = T0): Candle[] {
  const closes: number[] = [turns[0]];
  for (let t = 1; t < turns.length; t++) {
    for (let j = 1; j <= legLength; j++) closes.push(turns[t - 1] + ((turns[t] - turns[t - 1]) * j) / legLength);
  }
  return closes.map((close, i) => {
    const open = i === 0 ? close : closes[i - 1];
    return {
      ts: start + i * step,
      open,
      high: Math.max(open, close) + wick,
      low: Math.min(open, close) - wick,
      close,
    };
  });
}

/** A deterministic pseudo-random walk (mulberry32), for searches over realistic noise. */
export function randomWalk(count: number, seed = 7, start = T0, step = HOUR): Candle[] {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const out: Candle[] = [];
  let close = 2000;
  for (let i = 0; i < count; i++) {
    const open = close;
    close = open + (random() - 0.5) * 4;
    const high = Math.max(open, close) + random() * 1.5;
    const low = Math.min(open, close) - random() * 1.5;
    out.push({ ts: start + i * step, open, high, low, close });
  }
  return out;
}

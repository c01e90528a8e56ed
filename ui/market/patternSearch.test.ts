import { describe, expect, it } from "vitest";
import { atr } from "./levels";
import type { Candle } from "./timeframes";
import {
  INVALID_SEARCH,
  measureAfter,
  patternSearch,
  rankAndSpace,
  type PatternSearchResult,
  type PatternSearchSettings,
} from "./patternSearch";
import { patternSearchReference } from "./patternSearchReference";
import { bars, randomWalk, zigzag } from "./testCandles";

const settings = (fields: Partial<PatternSearchSettings> = {}): PatternSearchSettings => ({
  window: 30,
  lookAhead: 12,
  minSimilarity: 0.8,
  since: null,
  ...fields,
});

const withoutTime = ({ ms: _ms, ...rest }: PatternSearchResult) => rest;

/** Up 15 candles, down 15: identical windows every 30 candles, with a constant true range. */
const periodic = (count: number): Candle[] => zigzag(Array.from({ length: Math.ceil(count / 15) + 1 }, (_, i) => (i % 2 ? 110 : 100)), 15).slice(0, count);

function flatThenWalk(): Candle[] {
  const flat = bars(Array.from({ length: 40 }, () => [2000, 2000, 2000, 2000] as const));
  const walk = randomWalk(1500, 11).map((c, i) => ({ ...c, ts: flat[39].ts + (i + 1) * 3600 }));
  return [...flat, ...walk];
}

describe("patternSearch against the step-by-step version", () => {
  const walk = randomWalk(4000, 3);
  it.each([
    ["window 30, 70%", walk, 3999, settings({ minSimilarity: 0.7 })],
    ["window 20, 60%, look-ahead 6", walk, 3500, settings({ window: 20, lookAhead: 6, minSimilarity: 0.6 })],
    ["window 50, 65%, look-ahead 24", walk, 3999, settings({ window: 50, lookAhead: 24, minSimilarity: 0.65 })],
    ["window 31 (odd), 60%", walk, 3000, settings({ window: 31, minSimilarity: 0.6 })],
    ["history from candle 2000", walk, 3999, settings({ minSimilarity: 0.6, since: walk[2000].ts - 1 })],
    ["no minimum", walk, 1200, settings({ minSimilarity: 0 })],
    ["a flat start with zero ATR", flatThenWalk(), 1539, settings({ minSimilarity: 0.6 })],
  ])("finds the same matches: %s", (_name, candles, anchor, search) => {
    const fast = patternSearch(candles, anchor, search);
    const plain = patternSearchReference(candles, anchor, search);
    expect(fast.matches.length).toBeGreaterThan(0);
    expect(withoutTime(fast)).toEqual(withoutTime(plain));
  });
});

describe("patternSearch", () => {
  const series = periodic(200);

  it("finds the identical windows, from the first possible end to the last whose look-ahead ends before the anchor window", () => {
    const result = patternSearch(series, 149, settings({ minSimilarity: 0.95 }));
    // Ends 29 … 107 are candidates; 119 is identical too but its look-ahead runs into the anchor window.
    expect(result.windowsSearched).toBe(107 - 29 + 1);
    // Best first: the earliest copy scores a little lower while its ATR is still settling.
    expect(result.matches.map((m) => m.end)).toEqual([89, 59, 29]);
    expect(result.matches[0].similarity).toBeGreaterThan(0.9999);
    expect(result.direction).toBe(1);
  });

  it.each([
    [70, 0],
    [71, 1],
  ])("anchor %i with window 30 and look-ahead 12 has %i candidate(s)", (anchor, count) => {
    const result = patternSearch(series, anchor, settings({ minSimilarity: 0 }));
    expect(result.windowsSearched).toBe(count);
    if (count === 0) {
      expect(result.matches).toEqual([]);
      expect(result.avgMove).toBeNull();
      expect(result.counts).toEqual({ continued: 0, reversed: 0, sideways: 0 });
    }
  });

  it("skips ends before `since` without counting them", () => {
    const since = series[60].ts;
    const result = patternSearch(series, 149, settings({ minSimilarity: 0.99, since }));
    expect(result.windowsSearched).toBe(107 - 60 + 1);
    expect(result.matches.map((m) => m.end)).toEqual([89]);
    // A moment between two candles starts at the later one.
    expect(patternSearch(series, 149, settings({ since: since - 1 })).windowsSearched).toBe(48);
  });

  it("searches a flat anchor window (deviation 0 divides by 1)", () => {
    const flat = (n: number) => bars(Array.from({ length: n }, () => [2000, 2000.5, 1999.5, 2000] as const));
    const walk = randomWalk(300, 5);
    const shift = (list: Candle[], from: number) => list.map((c, i) => ({ ...c, ts: from + i * 3600 }));
    const candles = [...walk, ...shift(flat(40), walk[299].ts + 3600)];
    candles.push(...shift(randomWalk(100, 6), candles[candles.length - 1].ts + 3600));
    candles.push(...shift(flat(30), candles[candles.length - 1].ts + 3600));
    const anchor = candles.length - 1;
    const result = patternSearch(candles, anchor, settings({ minSimilarity: 0.5 }));
    const best = result.matches[0];
    expect(best.parts.shape).toBe(1);
    expect(best.end - 29).toBeGreaterThanOrEqual(300);
    expect(best.end).toBeLessThan(340);
    expect(result.direction).toBe(1);
  });

  it("reports moves in ATR at the match, signed by the anchor direction", () => {
    const ranges = atr(series);
    const rising = patternSearch(series, 149, settings({ minSimilarity: 0.95 }));
    // The anchor window ends a little above where it began (direction 1); 12 candles after each copy price is 6⅔ higher.
    for (const match of rising.matches) {
      expect(match.priceTo - match.priceFrom).toBeCloseTo(20 / 3, 9);
      expect(match.move).toBeCloseTo((20 / 3) / ranges[match.end], 9);
      expect(match.outcome).toBe("continued");
    }
    expect(rising.counts).toEqual({ continued: 3, reversed: 0, sideways: 0 });
    expect(rising.avgMove).toBeCloseTo(rising.matches.reduce((sum, m) => sum + m.move, 0) / 3, 12);

    // Seven candles later the window falls: the same rise now counts against it.
    const falling = patternSearch(series, 156, settings({ minSimilarity: 0.95 }));
    expect(falling.direction).toBe(-1);
    expect(falling.matches.length).toBeGreaterThan(0);
    for (const match of falling.matches) {
      expect(match.move).toBeCloseTo(-(match.priceTo - match.priceFrom) / ranges[match.end], 9);
    }
  });

  it.each([
    ["window 1", 149, settings({ window: 1 })],
    ["window 2.5", 149, settings({ window: 2.5 })],
    ["look-ahead 0", 149, settings({ lookAhead: 0 })],
    ["anchor before the first full window", 28, settings()],
    ["anchor past the last candle", 200, settings()],
    ["anchor 50.5", 50.5, settings()],
    ["similarity above 1", 149, settings({ minSimilarity: 1.1 })],
    ["similarity below 0", 149, settings({ minSimilarity: -0.1 })],
    ["similarity NaN", 149, settings({ minSimilarity: Number.NaN })],
    ["window as text", 149, settings({ window: "30" as unknown as number })],
    ["since as text", 149, settings({ since: "2024" as unknown as number })],
  ])("rejects %s", (_name, anchor, search) => {
    expect(() => patternSearch(series, anchor, search)).toThrow(INVALID_SEARCH);
  });

  it("accepts the edges of the ranges", () => {
    expect(() => patternSearch(series, 29, settings())).not.toThrow();
    expect(() => patternSearch(series, 199, settings({ window: 2, lookAhead: 1, minSimilarity: 1 }))).not.toThrow();
  });
});

describe("rankAndSpace", () => {
  const scored = (...pairs: Array<[number, number]>) => pairs.map(([end, similarity]) => ({ end, similarity }));
  it.each([
    ["10 apart with window 30: the better one only", 30, scored([100, 0.9], [110, 0.95]), [110]],
    ["15 apart with window 30: both", 30, scored([100, 0.9], [115, 0.95]), [115, 100]],
    ["an odd window needs more than half", 31, scored([100, 0.9], [115, 0.95], [131, 0.92]), [115, 131]],
    ["equal scores: the earlier end wins", 30, scored([100, 0.9], [105, 0.9], [120, 0.9]), [100, 120]],
    ["a blocked window blocks nothing itself", 30, scored([100, 0.99], [110, 0.98], [120, 0.97]), [100, 120]],
  ])("%s", (_name, window, list, ends) => {
    expect(rankAndSpace(list, window, 1000).map((k) => k.end)).toEqual(ends);
  });
});

describe("measureAfter", () => {
  // Close 100 at index 0, ATR 2.
  const after = (rows: Array<[number, number, number]>, direction: 1 | -1) =>
    measureAfter(
      { high: [100, ...rows.map((r) => r[0])], low: [100, ...rows.map((r) => r[1])], close: [100, ...rows.map((r) => r[2])] },
      2,
      0,
      rows.length,
      direction,
    );

  it.each([
    [
      "never in its favour: peak {0, 0}",
      [[100, 97, 98], [99.5, 96, 97]],
      1,
      { move: -1.5, peak: { move: 0, after: 0 }, drawdown: -2, outcome: "reversed" },
    ],
    [
      "the first candle of the largest excursion",
      [[103, 99, 102], [101, 98, 100], [103, 99.5, 101.2]],
      1,
      { move: 0.6, peak: { move: 1.5, after: 1 }, drawdown: -1, outcome: "continued" },
    ],
    [
      "a falling window measures lows as favourable",
      [[101, 98, 99], [100.5, 97, 99.4]],
      -1,
      { move: 0.3, peak: { move: 1.5, after: 2 }, drawdown: -0.5, outcome: "sideways" },
    ],
  ])("%s", (_name, rows, direction, expected) => {
    const measured = after(rows as Array<[number, number, number]>, direction as 1 | -1);
    expect(measured.move).toBeCloseTo(expected.move, 12);
    expect(measured.peak.after).toBe(expected.peak.after);
    expect(measured.peak.move).toBeCloseTo(expected.peak.move, 12);
    expect(measured.drawdown).toBeCloseTo(expected.drawdown, 12);
    expect(measured.outcome).toBe(expected.outcome);
    expect(measured.priceFrom).toBe(100);
  });

  it.each([
    [0.5, "continued"],
    [0.49, "sideways"],
    [-0.49, "sideways"],
    [-0.5, "reversed"],
  ])("a move of %f ATR is %s", (move, outcome) => {
    expect(after([[100 + move * 2, 100 + move * 2, 100 + move * 2]], 1).outcome).toBe(outcome);
  });
});

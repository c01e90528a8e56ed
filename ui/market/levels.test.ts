import { describe, expect, it } from "vitest";
import {
  analyzeCandles,
  atr,
  momentumAt,
  sessionAt,
  structureAt,
  swingPoints,
  zonesFromSwings,
  type SwingPoint,
} from "./levels";
import { bars, highsOnly, lowsOnly, T0, zigzag } from "./testCandles";

describe("atr", () => {
  // Five quiet candles around 10, a gap up to 14.5 (true range from the
  // previous close: 5.5), eight quiet candles there, then an 8-wide candle.
  const quiet = [10, 11, 9, 10] as const;
  const up = [14.5, 15.5, 13.5, 14.5] as const;
  const candles = bars([...Array(5).fill(quiet), up, ...Array(8).fill(up), [14.5, 22, 14, 20]]);
  const values = atr(candles, 14);

  it.each([
    ["the first candle is its own range", 0, 2],
    ["a gap counts from the previous close", 5, (2 * 5 + 5.5) / 6],
    ["candle 13 is the mean of the first 14 true ranges", 13, 31.5 / 14],
    ["candle 14 switches to Wilder's smoothing", 14, (2.25 * 13 + 8) / 14],
  ])("%s", (_name, index, expected) => {
    expect(values[index]).toBeCloseTo(expected, 12);
  });

  it("gives every candle a value", () => {
    expect(values).toHaveLength(candles.length);
    expect(atr([], 14)).toEqual([]);
  });
});

describe("sessionAt", () => {
  it.each([
    [6, "asia"],
    [7, "london"],
    [11, "london"],
    [12, "newYork"],
    [20, "newYork"],
    [21, "asia"],
    [0, "asia"],
  ])("UTC hour %i is %s", (hour, session) => {
    expect(sessionAt(T0 + hour * 3600 + 59 * 60)).toBe(session);
  });
});

const indices = (points: SwingPoint[], kind: "high" | "low") =>
  points.filter((p) => p.kind === kind).map((p) => p.index);

describe("swingPoints", () => {
  it.each([
    ["equal highs side by side: only the earlier counts", [1, 2, 3, 5, 5, 3, 2, 1], [3]],
    ["equal highs two apart: again only the earlier", [1, 2, 3, 5, 4, 5, 3, 2, 1], [3]],
    ["a higher high after it rules it out", [1, 2, 3, 5, 4, 6, 2, 1, 0, 0], [5]],
    ["a peak in the last k candles is never a swing", [1, 2, 3, 4, 5, 6, 9, 8], []],
  ])("%s", (_name, highs, expected) => {
    const candles = highsOnly(highs);
    expect(indices(swingPoints(candles, 0, candles.length - 1), "high")).toEqual(expected);
  });

  it("mirrors the rules for lows", () => {
    const candles = lowsOnly([9, 8, 7, 5, 5, 7, 8, 9]);
    expect(indices(swingPoints(candles, 0, 7), "low")).toEqual([3]);
  });

  it("stops k candles before `to` and starts no earlier than k", () => {
    const candles = highsOnly([9, 1, 2, 3, 4, 8, 3, 2, 1, 0]);
    expect(indices(swingPoints(candles, 0, 7), "high")).toEqual([]);
    expect(indices(swingPoints(candles, 0, 8), "high")).toEqual([5]);
    // Index 0 is the highest candle but has no three candles before it.
    expect(indices(swingPoints(candles, 0, 9), "high")).toEqual([5]);
  });

  it("lists the high first when one candle is both", () => {
    const candles = bars([
      [5, 6, 4, 5],
      [5, 6.5, 4.5, 5],
      [5, 7, 3, 5],
      [5, 9, 1, 5],
      [5, 7, 3, 5],
      [5, 6.5, 4.5, 5],
      [5, 6, 4, 5],
    ]);
    const points = swingPoints(candles, 0, 6);
    expect(points.map((p) => [p.index, p.kind, p.price])).toEqual([
      [3, "high", 9],
      [3, "low", 1],
    ]);
    expect(points[0].ts).toBe(candles[3].ts);
  });
});

describe("structureAt", () => {
  it.each([
    ["higher highs and higher lows", [100, 110, 104, 114, 108, 118, 112], "up"],
    ["lower highs and lower lows", [120, 110, 116, 106, 112, 102, 108], "down"],
    ["higher highs with lower lows", [100, 110, 104, 114, 102, 118, 100], "range"],
    ["equal highs", [100, 110, 104, 110, 106, 112], "range"],
    ["a single swing high", [100, 110, 100], "range"],
  ])("%s → %s", (_name, turns, trend) => {
    const candles = zigzag(turns);
    expect(structureAt(candles, candles.length - 1).trend).toBe(trend);
  });

  it("keeps the last two highs and lows, oldest first", () => {
    const candles = zigzag([100, 110, 104, 114, 108, 118, 112, 115]);
    const { highs, lows } = structureAt(candles, candles.length - 1);
    expect(highs.map((p) => p.price)).toEqual([114, 118].map((p) => p + 0.1));
    expect(lows.map((p) => p.price)).toEqual([108, 112].map((p) => p - 0.1));
    expect(highs.map((p) => p.index)).toEqual([18, 30]);
  });

  it("looks back only `lookback` candles", () => {
    const candles = zigzag([100, 110, 104, 114, 108, 118, 112, 115]);
    // From index 20 on only one high (118) remains, beside the lows 108 and 112.
    const structure = structureAt(candles, candles.length - 1, candles.length - 1 - 20);
    expect([structure.trend, structure.highs.length, structure.lows.length]).toEqual(["range", 1, 2]);
  });
});

const swing = (price: number, kind: "high" | "low" = "high"): SwingPoint => ({ index: 0, ts: 0, price, kind });

describe("zonesFromSwings", () => {
  it.each([
    ["prices within the merge distance chain into one zone", [100.9, 100, 100.4], 0.6, 0.3, [[100, 100.9, 3]]],
    ["a single swing widens equally to the minimum width", [105], 0.6, 0.3, [[104.85, 105.15, 1]]],
    ["a step over the merge distance starts a new zone", [100, 100.7], 0.6, 0, [[100, 100, 1], [100.7, 100.7, 1]]],
    ["a merge is measured from the cluster's high", [100, 100.5, 101, 101.5], 0.6, 0, [[100, 101.5, 4]]],
  ])("%s", (_name, prices, merge, width, expected) => {
    const zones = zonesFromSwings(prices.map((p, i) => swing(p, i % 2 ? "low" : "high")), merge, width);
    expect(zones.map((z) => [z.low, z.high, z.touches])).toHaveLength(expected.length);
    zones.forEach((zone, i) => {
      expect(zone.low).toBeCloseTo(expected[i][0], 10);
      expect(zone.high).toBeCloseTo(expected[i][1], 10);
      expect(zone.touches).toBe(expected[i][2]);
    });
  });
});

describe("momentumAt", () => {
  const withBodies = (earlier: number, recent: number, before = 20) =>
    bars([
      ...Array.from({ length: before }, () => [10, 10 + earlier + 1, 9, 10 + earlier] as const),
      ...Array.from({ length: 5 }, () => [10, 10 + recent + 1, 9, 10 + recent] as const),
    ]);

  it.each([
    ["recent bodies under 0.7× the earlier ones", 10, 6, "slowing"],
    ["exactly 0.7×", 10, 7, "steady"],
    ["exactly 1.3×", 10, 13, "steady"],
    ["over 1.3×", 10, 14, "rising"],
    ["no earlier movement", 0, 2, "steady"],
  ])("%s → %s", (_name, earlier, recent, expected) => {
    const candles = withBodies(earlier, recent);
    expect(momentumAt(candles, candles.length - 1)).toBe(expected);
  });

  it("is steady with fewer than 5 candles before the anchor", () => {
    const candles = withBodies(1, 5, 0);
    expect(momentumAt(candles, 3)).toBe("steady");
  });

  it("averages only the candles that exist", () => {
    // Anchor 9: recent 5..9 (bodies 3), earlier 0..4 (bodies 1).
    const candles = withBodies(1, 3, 5);
    expect(momentumAt(candles, 9)).toBe("rising");
  });
});

describe("analyzeCandles", () => {
  it("reads an uptrend with support below and nothing above the latest close", () => {
    const candles = zigzag([100, 110, 104, 114, 108, 118, 112, 121]);
    const anchor = candles.length - 1;
    const analysis = analyzeCandles(candles, anchor);
    expect(analysis.price).toBe(121);
    expect(analysis.atr).toBe(atr(candles)[anchor]);
    expect(analysis.main.trend).toBe("up");
    expect(analysis.resistance).toBeNull();
    expect(analysis.support!.high).toBeGreaterThan(118);
    expect(analysis.support!.low).toBeLessThan(118);
    expect(analysis.watch).toEqual({
      trend: "up",
      above: null,
      below: analysis.support,
      structureLevel: 112 - 0.1,
    });
    expect(analysis.higher).toBeNull();
  });

  it("takes the nearest zones on each side of the price", () => {
    const candles = zigzag([100, 110, 104, 114, 108, 118, 112, 115]);
    const analysis = analyzeCandles(candles, candles.length - 1);
    // Close 115: the 114 high is below it, the 118 high above it.
    expect(analysis.support!.high).toBeGreaterThan(114);
    expect(analysis.support!.high).toBeLessThan(115);
    expect(analysis.resistance!.low).toBeGreaterThan(115);
    expect(analysis.resistance!.low).toBeLessThan(118.1);
  });

  it("counts a zone holding the price as neither support nor resistance", () => {
    // Swing lows 101.9 and 100.9 merge into one zone; the close 101.05 sits in it.
    const candles = zigzag([100, 110, 102, 112, 101, 113, 101.05]);
    const analysis = analyzeCandles(candles, candles.length - 1);
    expect(analysis.support).toBeNull();
    expect(analysis.resistance!.low).toBeGreaterThan(109);
  });

  it.each([
    ["the swings", [100, 110, 102, 112, 101, 113, 105], 100.9, 113.1],
    ["a close below every swing low", [100, 110, 102, 112, 101, 113, 98], 98, 113.1],
    ["the candles when there is no swing low", [100, 110, 100], 99.9, 110.1],
  ])("bounds a range by %s and the close", (_name, turns, low, high) => {
    const candles = zigzag(turns);
    const analysis = analyzeCandles(candles, candles.length - 1);
    expect(analysis.watch.trend).toBe("range");
    if (analysis.watch.trend !== "range") return;
    expect(analysis.watch.low).toBeCloseTo(low, 10);
    expect(analysis.watch.high).toBeCloseTo(high, 10);
  });

  it("reads the higher timeframe only from its 30th candle on", () => {
    const candles = zigzag([100, 110, 104, 114, 108, 118, 112, 121]);
    const higher = zigzag([100, 120, 110, 130, 115, 140, 125], 6, 0.1, 4 * 3600);
    const anchor = candles.length - 1;
    expect(analyzeCandles(candles, anchor, { bars: higher, anchor: 29 }).higher).toBeNull();
    expect(analyzeCandles(candles, anchor, { bars: higher, anchor: 30 }).higher).toEqual(structureAt(higher, 30, 120));
    expect(analyzeCandles(candles, anchor, { bars: higher, anchor: 36 }).higher!.trend).toBe("up");
  });
});

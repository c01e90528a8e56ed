import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Candle } from "../market/api";

// Imported series by timeframe, read through the candle store's point queries.
const series = new Map<string, Candle[]>();
vi.mock("../market/api", async (original) => ({
  ...(await original<typeof import("../market/api")>()),
  candlesUpTo: vi.fn(async (_s: string, tf: string, ts: number, limit: number) => (series.get(tf) ?? []).filter((c) => c.ts <= ts).slice(-limit)),
  nextCandleTs: vi.fn(async (_s: string, tf: string, ts: number) => (series.get(tf) ?? []).find((c) => c.ts > ts)?.ts ?? null),
}));

const { lastSwingOf, marketContext } = await import("./marketContext");
const { toLocalIso } = await import("../shell/chartTime");

const STEP = { M15: 900, H1: 3600, H4: 14400, D1: 86400 } as const;
// Wednesday 8 May 2024, 00:00 UTC: an ordinary open market week.
const WEDNESDAY = Date.UTC(2024, 4, 8) / 1000;

/** `count` candles of a timeframe ending with the one that opens at `lastTs`. */
function candles(tf: keyof typeof STEP, count: number, lastTs: number): Candle[] {
  return Array.from({ length: count }, (_, i) => {
    const ts = lastTs - (count - 1 - i) * STEP[tf];
    const p = 100 + 5 * Math.sin(i / 3);
    return { ts, open: p, high: p + 1, low: p - 1, close: p + 0.5 };
  });
}

const shot = (timeframe: string, utcSeconds: number) => ({ symbol: "XAUUSD", timeframe, chartTime: toLocalIso(new Date(utcSeconds * 1000)) });

beforeEach(() => series.clear());

describe("marketContext", () => {
  it("no candles at all is noData; a chart before the first candle is before", async () => {
    expect(await marketContext(shot("H1", WEDNESDAY))).toEqual({ status: "noCandles", reason: "noData" });
    series.set("H1", candles("H1", 50, WEDNESDAY + 49 * 3600));
    expect(await marketContext(shot("H1", WEDNESDAY - 3600))).toEqual({ status: "noCandles", reason: "before", first: WEDNESDAY });
  });

  it("a chart 20 minutes after the last M15 candle opened is one candle short", async () => {
    const last = WEDNESDAY + 10 * 3600;
    series.set("M15", candles("M15", 60, last));
    const context = await marketContext(shot("M15", last + 20 * 60));
    expect(context).toMatchObject({ status: "ok", lag: 1, candle: { ts: last } });
  });

  it("data that ends weeks before the chart is after; a hole under the chart is a gap", async () => {
    const last = WEDNESDAY + 10 * 3600;
    series.set("H1", candles("H1", 60, last));
    expect(await marketContext(shot("H1", last + 21 * 86400))).toEqual({ status: "noCandles", reason: "after", last });
    const later = WEDNESDAY + 14 * 86400;
    series.set("H1", [...candles("H1", 60, last), ...candles("H1", 5, later)]);
    expect(await marketContext(shot("H1", WEDNESDAY + 7 * 86400))).toEqual({
      status: "noCandles",
      reason: "gap",
      from: last + 3600,
      to: later - 4 * 3600,
    });
  });

  it("reads the trend on its own and up to two higher timeframes that have 30 candles", async () => {
    const t = WEDNESDAY + 12 * 3600;
    series.set("M15", candles("M15", 80, t));
    series.set("H1", candles("H1", 80, t));
    series.set("H4", candles("H4", 29, t));
    series.set("D1", candles("D1", 80, WEDNESDAY));
    const context = await marketContext(shot("M15", t + 60));
    expect(context.status === "ok" && context.trends.map((entry) => entry.timeframe)).toEqual(["M15", "H1"]);
    expect(context).toMatchObject({ status: "ok", lag: 0 });
  });

  it("a D1 chart reads one trend at most", async () => {
    series.set("D1", candles("D1", 80, WEDNESDAY));
    const context = await marketContext(shot("D1", WEDNESDAY + 3600));
    expect(context.status === "ok" && context.trends.map((entry) => entry.timeframe)).toEqual(["D1"]);
  });
});

describe("lastSwingOf", () => {
  const p = (index: number, price: number, kind: "high" | "low") => ({ index, ts: index, price, kind });

  it.each([
    ["the later swing, a high above the one before", [p(3, 10, "high"), p(9, 12, "high")], [p(6, 5, "low")], { label: "higherHigh", price: 12 }],
    ["an equal high counts as lower", [p(3, 12, "high"), p(9, 12, "high")], [p(6, 5, "low")], { label: "lowerHigh", price: 12 }],
    ["a low above the one before", [p(2, 12, "high")], [p(4, 5, "low"), p(8, 6, "low")], { label: "higherLow", price: 6 }],
    ["a lower low", [p(2, 12, "high")], [p(4, 5, "low"), p(8, 4, "low")], { label: "lowerLow", price: 4 }],
    ["the low when both sit on one bar", [p(1, 9, "high"), p(8, 12, "high")], [p(8, 5, "low")], { label: "low", price: 5 }],
    ["a lone high", [p(5, 11, "high")], [], { label: "high", price: 11 }],
  ])("%s", (_, highs, lows, expected) => {
    expect(lastSwingOf(highs, lows)).toEqual(expected);
  });

  it("no swings give none", () => {
    expect(lastSwingOf([], [])).toBeNull();
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Candle } from "../market/api";

// Imported candles and the image's pixels as the levels see them; set per test.
let imported: Candle[] = [];
let pixels: { data: ArrayLike<number>; width: number; height: number } = { data: [], width: 0, height: 0 };
vi.mock("../market/api", async (original) => ({
  ...(await original<typeof import("../market/api")>()),
  candlesUpTo: vi.fn(async (_symbol: string, _tf: string, ts: number, limit: number) => imported.filter((c) => c.ts <= ts).slice(-limit)),
}));
vi.mock("./loadImage", () => ({ imagePixels: vi.fn(async () => pixels) }));

const { autoLevels, levelsFromBars, swingsOfCandles, measuredCandles } = await import("./autoLevels");
const { emptyDrawing, yAtPrice } = await import("./drawing");
const { candleRow } = await import("./testCharts");
const { toLocalIso } = await import("../shell/chartTime");

const CAL = { y1: 0, p1: 125, y2: 600, p2: 95, source: "ocr" as const };

/** Bars walking in straight legs through the given turning prices (no bodies: open = close). */
function zigzag(turns: number[], { start = 1_700_000_000, step = 3600, leg = 4 } = {}): Candle[] {
  const prices = [turns[0]];
  for (let i = 1; i < turns.length; i++)
    for (let j = 1; j <= leg; j++) prices.push(turns[i - 1] + ((turns[i] - turns[i - 1]) * j) / leg);
  return prices.map((p, i) => ({ ts: start + i * step, open: p, high: p, low: p, close: p }));
}

const manual = { id: "mine", kind: "line" as const, tone: "neutral" as const, source: "manual" as const, x1: 1, y1: 2, x2: 3, y2: 4 };
const earlier = { id: "old", kind: "zone" as const, tone: "support" as const, source: "candles" as const, y1: 10, y2: 20 };
const fromAi = { ...earlier, id: "ai", source: "ai" as const, key: true };

describe("levelsFromBars", () => {
  // Highs near 110 and lows near 100, each touched three times; one high of 120 touched once.
  const TURNS = [105, 120, 100, 110, 100.4, 110.5, 99.8, 110.2];

  it("draws resistance above the last close and support below, with the trend, and replaces every automatic shape", () => {
    const bars = zigzag([...TURNS, 105]);
    const doc = { ...emptyDrawing(), shapes: [manual, earlier, fromAi], note: { text: "old read", provider: "p", model: "m" } };
    const { drawing, summary } = levelsFromBars(bars, CAL, doc, 600, "H1", "candles");
    expect(summary.zones.map((z) => [z.tone, z.touches])).toEqual([
      ["resistance", 3],
      ["support", 3],
    ]);
    const [resistance, support] = summary.zones;
    expect(resistance.low).toBeLessThanOrEqual(110);
    expect(resistance.high).toBeGreaterThanOrEqual(110.5);
    expect(support.low).toBeLessThanOrEqual(99.8);
    expect(support.high).toBeGreaterThanOrEqual(100.4);
    expect(summary).toMatchObject({ last: 105, candles: bars.length, from: "candles" });

    expect(drawing.shapes.map((s) => s.id)).toEqual(["mine", resistance.shapeId, support.shapeId]);
    expect(drawing.shapes[1]).toMatchObject({ kind: "zone", tone: "resistance", source: "candles", y1: yAtPrice(CAL, resistance.high), y2: yAtPrice(CAL, resistance.low) });
    expect(drawing.note).toBeNull();
    expect(drawing.trend).toEqual({ dir: summary.trend, tf: "H1", source: "candles" });
    expect(drawing.calibration).toBe(CAL);
  });

  it("a close inside a zone makes it the zone at the price, neither support nor resistance", () => {
    const { summary } = levelsFromBars(zigzag([...TURNS, 110.3]), CAL, emptyDrawing(), 600, "H1", "image");
    expect(summary.zones.map((z) => z.tone)).toEqual(["support", "neutral"]);
  });

  it("keeps only zones inside the chart's price range", () => {
    // The image shows 105.5 to 114.5 only: the support near 100 is off the chart.
    const narrow = { y1: 0, p1: 114.5, y2: 600, p2: 105.5, source: "manual" as const };
    const { summary } = levelsFromBars(zigzag([...TURNS, 105]), narrow, emptyDrawing(), 600, "H1", "candles");
    expect(summary.zones.map((z) => z.tone)).toEqual(["resistance"]);
  });

  it("takes at most three zones on each side, nearest first", () => {
    // Long legs keep the ATR small beside the 2-point steps between the levels.
    const cycle = [122, 98, 124, 96, 126, 94, 128, 92];
    const turns = [110, ...cycle, ...cycle, 110];
    const { summary } = levelsFromBars(zigzag(turns, { leg: 10 }), { ...CAL, p1: 140, p2: 80 }, emptyDrawing(), 600, "H1", "candles");
    const lows = summary.zones.filter((z) => z.tone === "resistance").map((z) => Math.round(z.low));
    const highs = summary.zones.filter((z) => z.tone === "support").map((z) => Math.round(z.high));
    expect(lows).toEqual([122, 124, 126]);
    expect(highs).toEqual([98, 96, 94]);
  });
});

describe("autoLevels: imported candles or the image", () => {
  const SHOT = { id: 1, filePath: "a.png", url: "asset://a", timeframe: "H1", symbol: "XAUUSD", source: null, note: null, tags: [] };
  const doc = { ...emptyDrawing(), calibration: CAL };
  const size = { w: 800, h: 600 };
  const series = zigzag([105, 100, 110, 100.4, 110.5, 99.8, 110.2, 100.1, 110.1, 100.2, 110.3, 105], { start: Date.UTC(2024, 4, 6, 0) / 1000 });
  const at = (ts: number) => toLocalIso(new Date(ts * 1000));

  beforeEach(() => {
    imported = [];
    pixels = candleRow(45, 900, 600);
  });

  it("uses the imported candles when 40 or more reach the chart time, even with no candles on the image", async () => {
    imported = series;
    pixels = candleRow(0, 900, 600);
    const last = series[series.length - 1].ts;
    const result = await autoLevels({ ...SHOT, chartTime: at(last + 1800) }, doc, size);
    expect(result).toMatchObject({ ok: true, summary: { from: "candles", candles: series.length } });
  });

  it("measures the image when the imported candles end a candle before the chart time", async () => {
    imported = series;
    const last = series[series.length - 1].ts;
    const result = await autoLevels({ ...SHOT, chartTime: at(last + 2 * 3600 + 60) }, doc, size);
    expect(result).toMatchObject({ ok: true, summary: { from: "image", candles: 45 } });
  });

  it.each([
    [39, { ok: false, reason: "noImageCandles" }],
    [40, { ok: true, summary: { from: "image", candles: 40 } }],
  ])("with %d candles on the image and none imported answers %j", async (count, expected) => {
    pixels = candleRow(count, 900, 600);
    expect(await autoLevels({ ...SHOT, chartTime: "2024-05-06T10:00" }, doc, size)).toMatchObject(expected);
  });

  it("needs a calibration", async () => {
    expect(await autoLevels({ ...SHOT, chartTime: "2024-05-06T10:00" }, emptyDrawing(), size)).toEqual({ ok: false, reason: "noCalibration" });
  });
});

describe("swings measured on the image", () => {
  it("numbers the last twelve swings with their candle's place", () => {
    const image = candleRow(60, 900, 600);
    const candles = measuredCandles(image, CAL, { w: 900, h: 600 })!;
    const region = { x0: 0, x1: 810, y0: 48, y1: 552 };
    const { swings, lastX, lastY, plotRight } = swingsOfCandles(candles, CAL, region);
    expect(swings.length).toBeLessThanOrEqual(12);
    expect(swings.map((s) => s.id)).toEqual(swings.map((_, k) => `S${k + 1}`));
    for (const swing of swings) {
      const candle = candles.find((c) => c.x === swing.x)!;
      expect(swing.y).toBe(swing.kind === "high" ? candle.top : candle.bottom);
    }
    const last = candles[candles.length - 1];
    expect([lastX, lastY, plotRight]).toEqual([last.x, (last.top + last.bottom) / 2, 810]);
  });
});

// Automatic levels of a calibrated screenshot: support and resistance zones
// and the trend badge, from the imported candles when they reach the chart's
// time, otherwise from the candles measured on the image itself.
import { parseLocalIso } from "../shell/chartTime";
import { candlesUpTo, coverageStatus, isCandleTimeframe, type Candle } from "../market/api";
import { atr, structureAt, swingPoints, zonesFromSwings, type Trend } from "../market/levels";
import type { ScreenshotRecord } from "./api";
import { newShapeId, priceAtY, yAtPrice, type DrawingDocument, type PriceCalibration, type ShapeTone, type ZoneShape } from "./drawing";
import { detectImageCandles, type ImageCandle, type Pixels, type Region } from "./imageCandles";
import { imagePixels } from "./loadImage";
import type { Size } from "./zoom";

export const IMPORTED_CANDLES = 250;
export const MIN_BARS = 40;
const SWING_BARS = 200;
const MERGE_ATR = 0.6;
const MIN_WIDTH_ATR = 0.3;
const MIN_TOUCHES = 2;
const MAX_EACH_SIDE = 3;
const MAX_SWINGS = 12;

export type LevelsSource = "candles" | "image";

export interface SummaryZone {
  tone: ShapeTone;
  low: number;
  high: number;
  touches: number;
  shapeId: string;
}

export interface LevelsSummary {
  trend: Trend;
  /** The last close. */
  last: number;
  zones: SummaryZone[];
  /** How many bars were used. */
  candles: number;
  from: LevelsSource;
}

export type LevelsFailure = "noCalibration" | "noCandles" | "noImageCandles";

export type LevelsResult = { ok: true; drawing: DrawingDocument; summary: LevelsSummary } | { ok: false; reason: LevelsFailure };

/** A chart time read as local wall-clock time, in Unix seconds. */
export const chartSeconds = (chartTime: string): number => Math.floor(parseLocalIso(chartTime).getTime() / 1000);

/** Where candles are looked for: the plot framed by the axis reading, or most of the image. */
export function searchRegion(calibration: PriceCalibration, size: Size): Region {
  const plot = calibration.plot;
  if (plot) return { x0: 0, x1: plot.x1, y0: plot.y0, y1: plot.y1 };
  return { x0: 0, x1: 0.9 * size.w, y0: 0.08 * size.h, y1: 0.92 * size.h };
}

/** Bars from measured candles: their position as time, the middle price as open and close. */
export function barsFromImage(candles: readonly ImageCandle[], calibration: PriceCalibration): Candle[] {
  return candles.map((candle, i) => {
    const high = priceAtY(calibration, candle.top);
    const low = priceAtY(calibration, candle.bottom);
    const mid = (high + low) / 2;
    return { ts: i, open: mid, high, low, close: mid };
  });
}

/** Zones and trend from bars (oldest first); the trader's own shapes stay, every automatic or AI one goes. */
export function levelsFromBars(
  bars: readonly Candle[],
  calibration: PriceCalibration,
  drawing: DrawingDocument,
  height: number,
  timeframe: string,
  source: LevelsSource,
): { ok: true; drawing: DrawingDocument; summary: LevelsSummary } {
  const n = bars.length - 1;
  const a = atr(bars)[n];
  const c = bars[n].close;
  const edges = [priceAtY(calibration, 0), priceAtY(calibration, height)];
  const lo = Math.min(...edges);
  const hi = Math.max(...edges);
  const zones = zonesFromSwings(swingPoints(bars, Math.max(0, n - SWING_BARS), n), MERGE_ATR * a, MIN_WIDTH_ATR * a).filter(
    (zone) => zone.touches >= MIN_TOUCHES && zone.high > lo && zone.low < hi,
  );
  const resistance = zones.filter((z) => z.low > c).sort((p, q) => p.low - q.low).slice(0, MAX_EACH_SIDE);
  const support = zones.filter((z) => z.high < c).sort((p, q) => q.high - p.high).slice(0, MAX_EACH_SIDE);
  const atPrice = zones.filter((z) => z.low <= c && c <= z.high).slice(0, 1);
  const toned: [typeof zones[number], ShapeTone][] = [
    ...resistance.map((z) => [z, "resistance"] as [typeof z, ShapeTone]),
    ...support.map((z) => [z, "support"] as [typeof z, ShapeTone]),
    ...atPrice.map((z) => [z, "neutral"] as [typeof z, ShapeTone]),
  ];
  const shapes: ZoneShape[] = toned.map(([zone, tone]) => ({
    id: newShapeId(),
    kind: "zone",
    tone,
    source,
    y1: yAtPrice(calibration, zone.high),
    y2: yAtPrice(calibration, zone.low),
  }));
  const trend = structureAt(bars, n).trend;
  return {
    ok: true,
    drawing: {
      ...drawing,
      calibration,
      shapes: [...drawing.shapes.filter((shape) => shape.source === "manual"), ...shapes],
      trend: { dir: trend, tf: timeframe, source },
      note: null,
    },
    summary: {
      trend,
      last: c,
      zones: toned.map(([zone, tone], i) => ({ tone, low: zone.low, high: zone.high, touches: zone.touches, shapeId: shapes[i].id })),
      candles: bars.length,
      from: source,
    },
  };
}

/** From the imported candles, when there are enough of them and they reach the chart time. */
export async function levelsFromCandles(screenshot: ScreenshotRecord, drawing: DrawingDocument, size: Size): Promise<LevelsResult> {
  const calibration = drawing.calibration;
  if (!calibration) return { ok: false, reason: "noCalibration" };
  const tf = screenshot.timeframe;
  if (!isCandleTimeframe(tf)) return { ok: false, reason: "noCandles" };
  const t = chartSeconds(screenshot.chartTime);
  const bars = await candlesUpTo(screenshot.symbol, tf, t, IMPORTED_CANDLES);
  if (bars.length < MIN_BARS || coverageStatus(bars[bars.length - 1].ts, tf, t).kind !== "full") return { ok: false, reason: "noCandles" };
  return levelsFromBars(bars, calibration, drawing, size.h, tf, "candles");
}

/** The image's candles within the search region, once it has at least 40. */
export function measuredCandles(pixels: Pixels, calibration: PriceCalibration, size: Size): ImageCandle[] | null {
  const candles = detectImageCandles(pixels, searchRegion(calibration, size));
  return candles.length < MIN_BARS ? null : candles;
}

/** From the candles measured on the image. */
export async function levelsFromImage(screenshot: ScreenshotRecord, drawing: DrawingDocument, size: Size): Promise<LevelsResult> {
  const calibration = drawing.calibration;
  if (!calibration) return { ok: false, reason: "noCalibration" };
  const candles = measuredCandles(await imagePixels(screenshot.url), calibration, size);
  if (!candles) return { ok: false, reason: "noImageCandles" };
  return levelsFromBars(barsFromImage(candles, calibration), calibration, drawing, size.h, screenshot.timeframe, "image");
}

/** Imported candles first; the image when they do not serve. */
export async function autoLevels(screenshot: ScreenshotRecord, drawing: DrawingDocument, size: Size): Promise<LevelsResult> {
  const fromCandles = await levelsFromCandles(screenshot, drawing, size);
  if (!fromCandles.ok && fromCandles.reason === "noCandles") return levelsFromImage(screenshot, drawing, size);
  return fromCandles;
}

export interface ImageSwing {
  id: string;
  kind: "high" | "low";
  price: number;
  x: number;
  y: number;
}

export interface ImageSwings {
  swings: ImageSwing[];
  /** The last candle's centre column and middle row. */
  lastX: number;
  lastY: number;
  plotRight: number;
}

/** The numbered swing points of the candles on the image (the last 12), or null below 40 candles. */
export function swingsOfCandles(candles: readonly ImageCandle[], calibration: PriceCalibration, region: Region): ImageSwings {
  const bars = barsFromImage(candles, calibration);
  const n = bars.length - 1;
  const points = swingPoints(bars, Math.max(0, n - SWING_BARS), n).slice(-MAX_SWINGS);
  const last = candles[n];
  return {
    swings: points.map((point, k) => {
      const candle = candles[point.index];
      return { id: `S${k + 1}`, kind: point.kind, price: point.price, x: candle.x, y: point.kind === "high" ? candle.top : candle.bottom };
    }),
    lastX: last.x,
    lastY: (last.top + last.bottom) / 2,
    plotRight: region.x1,
  };
}

export async function swingsFromImage(screenshot: ScreenshotRecord, calibration: PriceCalibration, size: Size): Promise<ImageSwings | null> {
  const candles = measuredCandles(await imagePixels(screenshot.url), calibration, size);
  return candles ? swingsOfCandles(candles, calibration, searchRegion(calibration, size)) : null;
}

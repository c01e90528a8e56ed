// Reading a chart's price axis: which recognised words are prices, and the
// straight line through the ones that agree. Pure; the recognition itself
// lives in axisReader.ts.
import type { PriceCalibration } from "./drawing";

/** The right 15% of the image holds the axis labels. */
export const AXIS_STRIP = 0.85;
/** The strip is recognised at three times its size so small digits stay legible. */
export const AXIS_SCALE = 3;
// The magnified strip stays within what a browser draws and reads back (no side beyond 32767
// pixels) and what recognition handles well; the strip of an 8K chart at three times fits.
export const MAX_STRIP_SIDE = 16384;
export const MAX_STRIP_PIXELS = 48 * 1024 * 1024;
export const BACKGROUND_SAMPLE_STEP = 97;
export const INK_THRESHOLD = 0.75;
const MIN_PAIR_ROWS = 5;
const TOLERANCE_PX = 4;
const MIN_INLIERS = 4;
const PLOT_EDGE_PX = 4;
const PLOT_MARGIN = 0.6;

/** 2,641.50 or 2641.5; a comma only ever separates thousands. */
export const AXIS_NUMBER = /^(?:\d{1,3}(?:,\d{3})*|\d+)(?:\.\d+)?$/;

export interface AxisWord {
  price: number;
  /** Vertical centre, image pixels. */
  y: number;
  /** Left edge, image pixels. */
  x: number;
}

export interface AxisFit {
  /** Price at y = 0. */
  a: number;
  /** Price per pixel (negative: prices fall downward). */
  b: number;
  inliers: AxisWord[];
}

/**
 * The magnification of a strip of this size: three, or less where that would pass the bounds;
 * null when even its natural size would, since smaller than that its digits are not legible.
 */
export function stripScale(width: number, height: number): number | null {
  if (!(width >= 1 && height >= 1)) return null;
  const scale = Math.min(AXIS_SCALE, MAX_STRIP_SIDE / width, MAX_STRIP_SIDE / height, Math.sqrt(MAX_STRIP_PIXELS / (width * height)));
  return scale >= 1 ? scale : null;
}

/** The price of a recognised word, or null when it is not an axis number above 0. */
export function axisPrice(text: string): number | null {
  const word = text.trim();
  if (!AXIS_NUMBER.test(word)) return null;
  const price = Number(word.replace(/,/g, ""));
  return price > 0 ? price : null;
}

export interface WordBox {
  text: string;
  bbox: { x0: number; y0: number; x1: number; y1: number };
}

/** A word found on the magnified strip, placed back on the image. */
export function axisWord(word: WordBox, stripStart: number, scale = AXIS_SCALE): AxisWord | null {
  const price = axisPrice(word.text);
  if (price === null) return null;
  return { price, y: (word.bbox.y0 + word.bbox.y1) / 2 / scale, x: stripStart + word.bbox.x0 / scale };
}

/** The line agreed on by the most words, tried through every pair; null below 4 agreeing words. */
export function fitAxis(words: readonly AxisWord[]): AxisFit | null {
  let best: AxisFit | null = null;
  for (let i = 0; i < words.length; i++) {
    for (let j = i + 1; j < words.length; j++) {
      const wi = words[i];
      const wj = words[j];
      if (Math.abs(wj.y - wi.y) < MIN_PAIR_ROWS) continue;
      const b = (wj.price - wi.price) / (wj.y - wi.y);
      if (!(b < 0)) continue;
      const a = wi.price - b * wi.y;
      const tolerance = Math.abs(b) * TOLERANCE_PX;
      const inliers = words.filter((w) => Math.abs(w.price - (a + b * w.y)) <= tolerance);
      if (!best || inliers.length > best.inliers.length) best = { a, b, inliers };
    }
  }
  return best && best.inliers.length >= MIN_INLIERS ? best : null;
}

const middle = (sorted: readonly number[]): number => sorted[Math.floor(sorted.length / 2)];

export interface AxisCalibration {
  calibration: PriceCalibration;
  /** How many axis words agreed. */
  labels: number;
}

/** The calibration between the top and bottom agreeing labels, with the plot area they frame. */
export function calibrationFromFit(fit: AxisFit): AxisCalibration {
  const ys = fit.inliers.map((w) => w.y).sort((p, q) => p - q);
  const top = ys[0];
  const bottom = ys[ys.length - 1];
  const gaps = ys.slice(1).map((y, i) => y - ys[i]).sort((p, q) => p - q);
  const spacing = middle(gaps);
  return {
    calibration: {
      y1: top,
      p1: fit.a + fit.b * top,
      y2: bottom,
      p2: fit.a + fit.b * bottom,
      source: "ocr",
      plot: {
        x1: Math.min(...fit.inliers.map((w) => w.x)) - PLOT_EDGE_PX,
        y0: top - PLOT_MARGIN * spacing,
        y1: bottom + PLOT_MARGIN * spacing,
      },
    },
    labels: fit.inliers.length,
  };
}

const lightness = (data: ArrayLike<number>, i: number): number =>
  (0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]) / 255;

/**
 * Turns RGBA pixels into black ink on white, in place, whatever the chart's
 * background: a dark background (sampled median below 0.5) is inverted first.
 * Answers whether the background was dark.
 */
export function binarize(data: Uint8ClampedArray): boolean {
  const pixels = data.length / 4;
  const sample: number[] = [];
  for (let p = 0; p < pixels; p += BACKGROUND_SAMPLE_STEP) sample.push(lightness(data, p * 4));
  sample.sort((p, q) => p - q);
  const dark = sample.length > 0 && middle(sample) < 0.5;
  for (let i = 0; i < data.length; i += 4) {
    const l = lightness(data, i);
    const paper = (dark ? 1 - l : l) > INK_THRESHOLD;
    const v = paper ? 255 : 0;
    data[i] = v;
    data[i + 1] = v;
    data[i + 2] = v;
    data[i + 3] = 255;
  }
  return dark;
}

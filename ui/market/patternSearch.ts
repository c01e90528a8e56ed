// Similar-pattern search: finds earlier windows of a series shaped like the
// window ending at the anchor and measures what price did after each, in ATR
// relative to the anchor window's direction. Runs inside the search worker on
// the series' columns; every shortcut here is exact, so the matches are the
// ones the plain step-by-step version finds.
import { ATR_PERIOD } from "./levels";
import type { Candle } from "./timeframes";

export interface PatternSearchSettings {
  window: number;
  lookAhead: number;
  minSimilarity: number;
  /** UTC Unix seconds; windows ending on a candle opened before it are ignored. */
  since: number | null;
}

export type PatternOutcome = "continued" | "reversed" | "sideways";

export interface PatternMatch {
  end: number;
  similarity: number;
  parts: { shape: number; slope: number; volatility: number };
  outcome: PatternOutcome;
  move: number;
  peak: { move: number; after: number };
  drawdown: number;
  priceFrom: number;
  priceTo: number;
}

export interface PatternSearchResult {
  anchor: number;
  direction: 1 | -1;
  matches: PatternMatch[];
  counts: Record<PatternOutcome, number>;
  avgMove: number | null;
  windowsSearched: number;
  ms: number;
}

export const INVALID_SEARCH = "Invalid pattern search settings or anchor.";

/** The candle list as columns: what the page sends to the worker. */
export interface SeriesColumns {
  ts: Float64Array;
  open: Float64Array;
  high: Float64Array;
  low: Float64Array;
  close: Float64Array;
}

/** Columns plus what every search over them needs: ATR and the candle parts. */
export interface PreparedSeries extends SeriesColumns {
  length: number;
  atr: Float64Array;
  body: Float64Array;
  upper: Float64Array;
  lower: Float64Array;
  range: Float64Array;
}

export function emptyColumns(n: number): SeriesColumns {
  return { ts: new Float64Array(n), open: new Float64Array(n), high: new Float64Array(n), low: new Float64Array(n), close: new Float64Array(n) };
}

/** Copies candles `from` to `to` (exclusive) into their rows of `columns`. */
export function packRows(candles: readonly Candle[], columns: SeriesColumns, from: number, to: number): void {
  const { ts, open, high, low, close } = columns;
  for (let i = from; i < to; i++) {
    const c = candles[i];
    ts[i] = c.ts;
    open[i] = c.open;
    high[i] = c.high;
    low[i] = c.low;
    close[i] = c.close;
  }
}

export function packCandles(candles: readonly Candle[]): SeriesColumns {
  const columns = emptyColumns(candles.length);
  packRows(candles, columns, 0, candles.length);
  return columns;
}

export function prepareSeries(columns: SeriesColumns): PreparedSeries {
  const { ts, open, high, low, close } = columns;
  const n = ts.length;
  if (![open, high, low, close].every((column) => column instanceof Float64Array && column.length === n)) {
    throw new Error(INVALID_SEARCH);
  }
  const atr = new Float64Array(n);
  const body = new Float64Array(n);
  const upper = new Float64Array(n);
  const lower = new Float64Array(n);
  const range = new Float64Array(n);
  let value = 0;
  for (let i = 0; i < n; i++) {
    let tr = high[i] - low[i];
    if (i > 0) tr = Math.max(tr, Math.abs(high[i] - close[i - 1]), Math.abs(low[i] - close[i - 1]));
    value = i < ATR_PERIOD ? (value * i + tr) / (i + 1) : (value * (ATR_PERIOD - 1) + tr) / ATR_PERIOD;
    atr[i] = value;
    body[i] = close[i] - open[i];
    upper[i] = high[i] - Math.max(open[i], close[i]);
    lower[i] = Math.min(open[i], close[i]) - low[i];
    range[i] = high[i] - low[i];
  }
  return { ts, open, high, low, close, length: n, atr, body, upper, lower, range };
}

const isInt = (n: unknown, min: number): n is number => typeof n === "number" && Number.isInteger(n) && n >= min;

/** Throws the invalid-settings error unless the settings and anchor can be searched. */
export function checkSearch(length: number, anchor: unknown, settings: PatternSearchSettings): void {
  const { window, lookAhead, minSimilarity, since } = settings ?? ({} as PatternSearchSettings);
  const ok =
    isInt(window, 2) &&
    isInt(lookAhead, 1) &&
    isInt(anchor, window - 1) &&
    anchor <= length - 1 &&
    typeof minSimilarity === "number" &&
    Number.isFinite(minSimilarity) &&
    minSimilarity >= 0 &&
    minSimilarity <= 1 &&
    (since === null || since === undefined || (typeof since === "number" && Number.isFinite(since)));
  if (!ok) throw new Error(INVALID_SEARCH);
}

// --- the parts of the score, shared with the plain version ------------------

export const dtwBand = (window: number): number => Math.max(2, Math.round(window / 10));

/** 1 at distance 0, 0.5 at 0.62 (distance = DTW / window). */
export function shapeScoreOf(distance: number): number {
  const r = distance / 0.62;
  const r2 = r * r;
  return 1 / (1 + r2 * r2);
}

export const slopeScoreOf = (anchorSlope: number, slope: number): number => Math.exp(-Math.abs(anchorSlope - slope) / 0.08);

export const volatilityScoreOf = (a: number, b: number): number => Math.min(a, b) / Math.max(a, b);

export const similarityOf = (shape: number, slope: number, volatility: number): number =>
  0.7 * shape + 0.2 * slope + 0.1 * volatility;

/** Least-squares slope of `values[from .. from + count - 1]` against their index. */
export function leastSquaresSlope(values: ArrayLike<number>, from: number, count: number): number {
  const meanX = (count - 1) / 2;
  let meanY = 0;
  for (let i = 0; i < count; i++) meanY += values[from + i];
  meanY /= count;
  let sxy = 0;
  let sxx = 0;
  for (let i = 0; i < count; i++) {
    const dx = i - meanX;
    sxy += dx * (values[from + i] - meanY);
    sxx += dx * dx;
  }
  return sxy / sxx;
}

/** Writes the closes minus their mean over their population deviation (or 1 when flat). */
export function zNormalize(values: ArrayLike<number>, from: number, count: number, out: Float64Array): void {
  let mean = 0;
  for (let i = 0; i < count; i++) mean += values[from + i];
  mean /= count;
  let variance = 0;
  for (let i = 0; i < count; i++) {
    const d = values[from + i] - mean;
    variance += d * d;
  }
  const deviation = Math.sqrt(variance / count);
  const divisor = deviation === 0 ? 1 : deviation;
  for (let i = 0; i < count; i++) out[i] = (values[from + i] - mean) / divisor;
}

/** Candle weights of the feature score: 1 for the oldest, 2 for the newest. */
export function featureWeights(window: number): { weights: Float64Array; sum: number } {
  const weights = new Float64Array(window);
  let sum = 0;
  for (let i = 0; i < window; i++) {
    weights[i] = 1 + i / (window - 1);
    sum += weights[i];
  }
  return { weights, sum };
}

export function outcomeOf(move: number): PatternOutcome {
  if (move >= 0.5) return "continued";
  if (move <= -0.5) return "reversed";
  return "sideways";
}

/** What price did in the `lookAhead` candles after `end`, in ATR at `end`, signed by the direction. */
export function measureAfter(
  series: { high: ArrayLike<number>; low: ArrayLike<number>; close: ArrayLike<number> },
  atrAtEnd: number,
  end: number,
  lookAhead: number,
  direction: 1 | -1,
): Pick<PatternMatch, "outcome" | "move" | "peak" | "drawdown" | "priceFrom" | "priceTo"> {
  const p = series.close[end];
  const n = atrAtEnd;
  let best = 0;
  let after = 0;
  let drawdown = 0;
  for (let k = 1; k <= lookAhead; k++) {
    const hi = series.high[end + k];
    const lo = series.low[end + k];
    const favourable = (((direction > 0 ? hi : lo) - p) / n) * direction;
    const adverse = (((direction > 0 ? lo : hi) - p) / n) * direction;
    if (favourable > best) {
      best = favourable;
      after = k;
    }
    if (adverse < drawdown) drawdown = adverse;
  }
  const priceTo = series.close[end + lookAhead];
  const move = ((priceTo - p) / n) * direction;
  return { outcome: outcomeOf(move), move, peak: { move: best, after }, drawdown, priceFrom: p, priceTo };
}

/** The anchor window's shape, candle features, slope and volatility. */
export interface AnchorWindow {
  direction: 1 | -1;
  shape: Float64Array;
  features: [Float64Array, Float64Array, Float64Array];
  slope: number;
  volatility: number;
}

export function anchorWindow(series: PreparedSeries, anchor: number, window: number): AnchorWindow {
  const start = anchor - window + 1;
  const shape = new Float64Array(window);
  zNormalize(series.close, start, window, shape);
  const features: [Float64Array, Float64Array, Float64Array] = [
    new Float64Array(window),
    new Float64Array(window),
    new Float64Array(window),
  ];
  let rangeSum = 0;
  for (let i = 0; i < window; i++) rangeSum += series.range[start + i];
  const meanRange = rangeSum / window;
  if (meanRange !== 0) {
    for (let i = 0; i < window; i++) {
      features[0][i] = series.body[start + i] / meanRange;
      features[1][i] = series.upper[start + i] / meanRange;
      features[2][i] = series.lower[start + i] / meanRange;
    }
  }
  const atrAtAnchor = series.atr[anchor];
  return {
    direction: series.close[anchor] >= series.close[start] ? 1 : -1,
    shape,
    features,
    slope: leastSquaresSlope(series.close, start, window) / atrAtAnchor,
    volatility: atrAtAnchor / series.close[anchor],
  };
}

/** First index whose candle opened at or after `since` (ascending times). */
function firstIndexFrom(ts: Float64Array, since: number): number {
  let lo = 0;
  let hi = ts.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (ts[mid] < since) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Slack on the bounds below so that rounding can never drop a window the
// exact scores would keep.
const SLACK = 1e-9;

/** Candidates looked at between two pauses of a long search. */
export const SEARCH_CHUNK = 16384;

export interface ScoredWindow {
  end: number;
  similarity: number;
  shape: number;
  slope: number;
  volatility: number;
}

/**
 * Best first (equal scores keep ascending ends), and overlapping windows count
 * once: an accepted window blocks every end closer than w / 2 to its own.
 * `scored` must be in ascending end order; it is sorted in place.
 */
export function rankAndSpace<T extends { end: number; similarity: number }>(scored: T[], window: number, length: number): T[] {
  scored.sort((x, y) => y.similarity - x.similarity);
  const reach = Math.ceil(window / 2) - 1;
  const blocked = new Uint8Array(length);
  const accepted: T[] = [];
  for (const k of scored) {
    if (blocked[k.end]) continue;
    blocked.fill(1, Math.max(0, k.end - reach), Math.min(length, k.end + reach + 1));
    accepted.push(k);
  }
  return accepted;
}

/** What one search needs throughout: the anchor window, the candidate range and the scratch rows. */
interface SearchPlan {
  series: PreparedSeries;
  settings: PatternSearchSettings;
  anchorIndex: number;
  anchor: AnchorWindow;
  atrAtAnchor: number;
  weights: Float64Array;
  weightSum: number;
  band: number;
  envelopeHigh: Float64Array;
  envelopeLow: Float64Array;
  first: number;
  last: number;
  kept: ScoredWindow[];
  scratch: { z: Float64Array; pointBound: Float64Array; boundAfter: Float64Array; rows: [Float64Array, Float64Array] };
}

function planSearch(series: PreparedSeries, anchor: number, settings: PatternSearchSettings): SearchPlan {
  checkSearch(series.length, anchor, settings);
  const { window: w, lookAhead } = settings;
  const since = settings.since ?? null;
  const a = anchorWindow(series, anchor, w);
  const band = dtwBand(w);
  const { weights, sum: weightSum } = featureWeights(w);
  // The anchor shape's highest and lowest value within the band of each point.
  const envelopeHigh = new Float64Array(w);
  const envelopeLow = new Float64Array(w);
  for (let j = 0; j < w; j++) {
    let high = -Infinity;
    let low = Infinity;
    for (let i = Math.max(0, j - band); i <= Math.min(w - 1, j + band); i++) {
      high = Math.max(high, a.shape[i]);
      low = Math.min(low, a.shape[i]);
    }
    envelopeHigh[j] = high;
    envelopeLow[j] = low;
  }
  return {
    series,
    settings,
    anchorIndex: anchor,
    anchor: a,
    atrAtAnchor: series.atr[anchor],
    weights,
    weightSum,
    band,
    envelopeHigh,
    envelopeLow,
    first: Math.max(w - 1, since === null ? 0 : firstIndexFrom(series.ts, since)),
    last: anchor - w - lookAhead,
    kept: [],
    scratch: {
      z: new Float64Array(w),
      pointBound: new Float64Array(w),
      boundAfter: new Float64Array(w + 1),
      rows: [new Float64Array(w + 1), new Float64Array(w + 1)],
    },
  };
}

/** Scores the candidate ends `from` to `to` (inclusive) and keeps those reaching the minimum similarity. */
function scanEnds(plan: SearchPlan, from: number, to: number): void {
  const { close, atr, body, upper, lower, range } = plan.series;
  const { window: w, minSimilarity } = plan.settings;
  const { weights, weightSum, band, envelopeHigh, envelopeLow, kept } = plan;
  const shapeA = plan.anchor.shape;
  const [fa0, fa1, fa2] = plan.anchor.features;
  const anchorSlope = plan.anchor.slope;
  const anchorVolatility = plan.anchor.volatility;
  const { z, pointBound, boundAfter } = plan.scratch;
  let [prev, cur] = plan.scratch.rows;
  if (!(plan.atrAtAnchor > 0)) return;

  for (let e = from; e <= to; e++) {
    const atrAtEnd = atr[e];
    if (!(atrAtEnd > 0)) continue;
    const s = e - w + 1;

    // similarity = 0.7 shape + 0.2 slope + 0.1 volatility, so what the other
    // two scores leave bounds the shape from below; the shape in turn bounds
    // the feature score and the DTW distance.
    const volatility = volatilityScoreOf(anchorVolatility, atrAtEnd / close[e]);
    let needed = Math.max(0.5, (minSimilarity - 0.2 - 0.1 * volatility) / 0.7) - SLACK;
    const featureLimit = (-Math.log(needed * needed) + SLACK) * weightSum;

    // Candle features first: cheap, and most windows fail here.
    let rangeSum = 0;
    for (let i = 0; i < w; i++) rangeSum += range[s + i];
    const meanRange = rangeSum / w;
    let acc = 0;
    if (meanRange === 0) {
      for (let i = 0; i < w && acc <= featureLimit; i++) {
        acc += weights[i] * (Math.abs(fa0[i]) + Math.abs(fa1[i]) + Math.abs(fa2[i]));
      }
    } else {
      for (let i = 0; i < w && acc <= featureLimit; i++) {
        const j = s + i;
        acc +=
          weights[i] *
          (Math.abs(fa0[i] - body[j] / meanRange) +
            Math.abs(fa1[i] - upper[j] / meanRange) +
            Math.abs(fa2[i] - lower[j] / meanRange));
      }
    }
    if (acc > featureLimit) continue;
    const featureScore = Math.exp(-(acc / weightSum));

    const slope = slopeScoreOf(anchorSlope, leastSquaresSlope(close, s, w) / atrAtEnd);
    needed = Math.max(0.5, (minSimilarity - 0.2 * slope - 0.1 * volatility) / 0.7) - SLACK;
    // The DTW distance the shape can still afford.
    const room = featureScore / (needed * needed) - 1;
    if (!(room > 0)) continue;
    const dtwLimit = 0.62 * Math.sqrt(Math.sqrt(room)) * w * (1 + SLACK) + SLACK;

    zNormalize(close, s, w, z);
    // Lower bounds: the first and last cells lie on every path, and every
    // candidate point meets the anchor somewhere within the band.
    if (Math.abs(shapeA[0] - z[0]) + Math.abs(shapeA[w - 1] - z[w - 1]) > dtwLimit) continue;
    let bound = 0;
    for (let j = 0; j < w; j++) {
      const v = z[j];
      const gap = v > envelopeHigh[j] ? v - envelopeHigh[j] : v < envelopeLow[j] ? envelopeLow[j] - v : 0;
      pointBound[j] = gap;
      bound += gap;
    }
    if (bound > dtwLimit) continue;
    // boundAfter[j]: what the points from j on cost at least.
    boundAfter[w] = 0;
    for (let j = w - 1; j >= 0; j--) boundAfter[j] = boundAfter[j + 1] + pointBound[j];

    prev.fill(Infinity);
    prev[0] = 0;
    let dtw = Infinity;
    for (let r = 1; r <= w; r++) {
      const lo = Math.max(1, r - band);
      const hi = Math.min(w, r + band);
      cur[lo - 1] = Infinity;
      const ar = shapeA[r - 1];
      let rowMin = Infinity;
      for (let j = lo; j <= hi; j++) {
        const cell = Math.abs(ar - z[j - 1]) + Math.min(prev[j], prev[j - 1], cur[j - 1]);
        cur[j] = cell;
        if (cell < rowMin) rowMin = cell;
      }
      if (hi < w) cur[hi + 1] = Infinity;
      // Points past this row's band are still to be met by later rows.
      if (rowMin + boundAfter[hi] > dtwLimit) break;
      if (r === w) dtw = cur[w];
      const t = prev;
      prev = cur;
      cur = t;
    }
    if (dtw === Infinity) continue;

    const shape = Math.sqrt(shapeScoreOf(dtw / w) * featureScore);
    if (shape < 0.5) continue;
    const similarity = similarityOf(shape, slope, volatility);
    if (similarity >= minSimilarity) kept.push({ end: e, similarity, shape, slope, volatility });
  }
}

function finishSearch(plan: SearchPlan, ms: number): PatternSearchResult {
  const { series, settings, anchor: a } = plan;
  const matches: PatternMatch[] = [];
  const counts: Record<PatternOutcome, number> = { continued: 0, reversed: 0, sideways: 0 };
  let moveSum = 0;
  for (const k of rankAndSpace(plan.kept, settings.window, series.length)) {
    const after = measureAfter(series, series.atr[k.end], k.end, settings.lookAhead, a.direction);
    counts[after.outcome] += 1;
    moveSum += after.move;
    matches.push({
      end: k.end,
      similarity: k.similarity,
      parts: { shape: k.shape, slope: k.slope, volatility: k.volatility },
      ...after,
    });
  }
  return {
    anchor: plan.anchorIndex,
    direction: a.direction,
    matches,
    counts,
    avgMove: matches.length > 0 ? moveSum / matches.length : null,
    windowsSearched: Math.max(0, plan.last - plan.first + 1),
    ms,
  };
}

/**
 * The search as steps: it yields after every SEARCH_CHUNK candidates so the
 * worker can take messages (a cancel) in between, and returns the result.
 */
export function* patternSearchSteps(
  series: PreparedSeries,
  anchor: number,
  settings: PatternSearchSettings,
  now: () => number = () => performance.now(),
): Generator<void, PatternSearchResult, void> {
  const started = now();
  const plan = planSearch(series, anchor, settings);
  for (let from = plan.first; from <= plan.last; from += SEARCH_CHUNK) {
    scanEnds(plan, from, Math.min(plan.last, from + SEARCH_CHUNK - 1));
    if (from + SEARCH_CHUNK <= plan.last) yield;
  }
  return finishSearch(plan, now() - started);
}

/** The whole search at once (the worker runs it in steps). */
export function searchPrepared(series: PreparedSeries, anchor: number, settings: PatternSearchSettings): PatternSearchResult {
  const steps = patternSearchSteps(series, anchor, settings);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

export function patternSearch(candles: readonly Candle[], anchor: number, settings: PatternSearchSettings): PatternSearchResult {
  return searchPrepared(prepareSeries(packCandles(candles)), anchor, settings);
}

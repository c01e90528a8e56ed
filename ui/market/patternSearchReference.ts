// The similar-pattern search written step by step, with none of the fast
// version's shortcuts: every candidate is scored in full (no early abandon),
// overlaps are found by comparing with every accepted match (no bitmap) and
// `since` is checked candle by candle. Never shipped: the tests and the
// benchmark hold the fast search to it.
import { atr } from "./levels";
import type { Candle } from "./timeframes";
import {
  checkSearch,
  dtwBand,
  featureWeights,
  leastSquaresSlope,
  measureAfter,
  shapeScoreOf,
  similarityOf,
  slopeScoreOf,
  volatilityScoreOf,
  zNormalize,
  type PatternMatch,
  type PatternOutcome,
  type PatternSearchResult,
  type PatternSearchSettings,
} from "./patternSearch";

interface CandleParts {
  body: number[];
  upper: number[];
  lower: number[];
  range: number[];
}

/** Each candle's body and wicks over the window's mean range (all 0 when it has none). */
function windowFeatures(parts: CandleParts, start: number, w: number, out: Float64Array[]): void {
  let rangeSum = 0;
  for (let i = 0; i < w; i++) rangeSum += parts.range[start + i];
  const meanRange = rangeSum / w;
  for (let i = 0; i < w; i++) {
    out[0][i] = meanRange === 0 ? 0 : parts.body[start + i] / meanRange;
    out[1][i] = meanRange === 0 ? 0 : parts.upper[start + i] / meanRange;
    out[2][i] = meanRange === 0 ? 0 : parts.lower[start + i] / meanRange;
  }
}

/** DTW over a Sakoe-Chiba band, every reachable cell computed. */
function bandedDtw(x: Float64Array, y: Float64Array, band: number, rows: [Float64Array, Float64Array]): number {
  const w = x.length;
  let [prev, cur] = rows;
  prev.fill(Infinity);
  prev[0] = 0;
  for (let i = 1; i <= w; i++) {
    cur.fill(Infinity);
    for (let j = Math.max(1, i - band); j <= Math.min(w, i + band); j++) {
      cur[j] = Math.abs(x[i - 1] - y[j - 1]) + Math.min(prev[j], prev[j - 1], cur[j - 1]);
    }
    [prev, cur] = [cur, prev];
  }
  return prev[w];
}

export function patternSearchReference(
  candles: readonly Candle[],
  anchor: number,
  settings: PatternSearchSettings,
): PatternSearchResult {
  const started = performance.now();
  checkSearch(candles.length, anchor, settings);
  const { window: w, lookAhead, minSimilarity } = settings;
  const since = settings.since ?? null;
  const closes = candles.map((c) => c.close);
  const atrs = atr(candles, 14);
  const parts: CandleParts = {
    body: candles.map((c) => c.close - c.open),
    upper: candles.map((c) => c.high - Math.max(c.open, c.close)),
    lower: candles.map((c) => Math.min(c.open, c.close) - c.low),
    range: candles.map((c) => c.high - c.low),
  };

  const start = anchor - w + 1;
  const direction: 1 | -1 = closes[anchor] >= closes[start] ? 1 : -1;
  const shape = new Float64Array(w);
  zNormalize(closes, start, w, shape);
  const features = [new Float64Array(w), new Float64Array(w), new Float64Array(w)];
  windowFeatures(parts, start, w, features);
  const anchorSlope = leastSquaresSlope(closes, start, w) / atrs[anchor];
  const anchorVolatility = atrs[anchor] / closes[anchor];
  const band = dtwBand(w);
  const { weights, sum: weightSum } = featureWeights(w);

  const candidate = new Float64Array(w);
  const theirs = [new Float64Array(w), new Float64Array(w), new Float64Array(w)];
  const rows: [Float64Array, Float64Array] = [new Float64Array(w + 1), new Float64Array(w + 1)];
  let windowsSearched = 0;
  const kept: Array<{ end: number; similarity: number; parts: PatternMatch["parts"] }> = [];
  for (let e = w - 1; e + lookAhead <= anchor - w; e++) {
    if (since !== null && candles[e].ts < since) continue;
    windowsSearched += 1;
    if (!(atrs[anchor] > 0) || !(atrs[e] > 0)) continue;
    const s = e - w + 1;
    zNormalize(closes, s, w, candidate);
    const shapeScore = shapeScoreOf(bandedDtw(shape, candidate, band, rows) / w);
    windowFeatures(parts, s, w, theirs);
    let weighted = 0;
    for (let i = 0; i < w; i++) {
      weighted +=
        weights[i] *
        (Math.abs(features[0][i] - theirs[0][i]) +
          Math.abs(features[1][i] - theirs[1][i]) +
          Math.abs(features[2][i] - theirs[2][i]));
    }
    const featureScore = Math.exp(-(weighted / weightSum));
    const shapePart = Math.sqrt(shapeScore * featureScore);
    if (shapePart < 0.5) continue;
    const slope = slopeScoreOf(anchorSlope, leastSquaresSlope(closes, s, w) / atrs[e]);
    const volatility = volatilityScoreOf(anchorVolatility, atrs[e] / closes[e]);
    const similarity = similarityOf(shapePart, slope, volatility);
    if (similarity >= minSimilarity) kept.push({ end: e, similarity, parts: { shape: shapePart, slope, volatility } });
  }

  kept.sort((x, y) => y.similarity - x.similarity);
  const accepted: typeof kept = [];
  for (const k of kept) {
    if (accepted.every((other) => Math.abs(other.end - k.end) >= w / 2)) accepted.push(k);
  }

  const series = { high: candles.map((c) => c.high), low: candles.map((c) => c.low), close: closes };
  const counts: Record<PatternOutcome, number> = { continued: 0, reversed: 0, sideways: 0 };
  const matches: PatternMatch[] = accepted.map((k) => {
    const after = measureAfter(series, atrs[k.end], k.end, lookAhead, direction);
    counts[after.outcome] += 1;
    return { end: k.end, similarity: k.similarity, parts: k.parts, ...after };
  });
  const avgMove = matches.length > 0 ? matches.reduce((sum, m) => sum + m.move, 0) / matches.length : null;
  return { anchor, direction, matches, counts, avgMove, windowsSearched, ms: performance.now() - started };
}

// Seeded H1-like candles for the search benchmark: volatility that clusters
// and follows the trading sessions, trends that come and go, and every 1,500
// candles a noisy copy of one 60-candle stretch, which also ends the series,
// so that every similarity level has matches to find and check.
import type { Candle } from "../../ui/market/timeframes";

function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SESSION_SCALE = [0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.7, 1.1, 1.3, 1.2, 1.1, 1.0, 1.1, 1.4, 1.5, 1.3, 1.2, 1.0, 0.9, 0.8, 0.7, 0.6, 0.6, 0.6];
const MOTIF_LENGTH = 60;
const MOTIF_EVERY = 1500;

export function seededCandles(count: number, seed = 20240108): Candle[] {
  const random = mulberry32(seed);
  const normal = () => {
    const u = Math.max(random(), 1e-12);
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * random());
  };
  // The repeated stretch, in units of the candle scale: [open, high, low, close] moves from its start.
  const motif: number[][] = [];
  let level = 0;
  for (let j = 0; j < MOTIF_LENGTH; j++) {
    const open = level;
    level += 0.4 + normal();
    motif.push([open, Math.max(open, level) + Math.abs(normal()) * 0.4, Math.min(open, level) - Math.abs(normal()) * 0.4, level]);
  }

  const start = Date.UTC(2010, 0, 4) / 1000;
  const out: Candle[] = new Array(count);
  let close = 1200;
  let variance = 1;
  let drift = 0;
  let copyFrom = -1;
  let copyBase = 0;
  let copyScale = 0;
  for (let i = 0; i < count; i++) {
    const scale = SESSION_SCALE[i % 24] * Math.sqrt(variance) * close * 0.0015;
    if (i >= MOTIF_LENGTH && (i % MOTIF_EVERY === 0 || i === count - MOTIF_LENGTH)) {
      copyFrom = i;
      copyBase = close;
      copyScale = close * 0.0015;
    }
    const j = i - copyFrom;
    if (copyFrom >= 0 && j < MOTIF_LENGTH) {
      const noise = () => normal() * 0.03 * copyScale;
      const [o, h, l, c] = motif[j].map((m) => copyBase + m * copyScale);
      const open = j === 0 ? close : out[i - 1].close;
      const shifted = open - o;
      close = c + shifted + noise();
      out[i] = {
        ts: start + i * 3600,
        open,
        high: Math.max(open, close, h + shifted + noise()),
        low: Math.min(open, close, l + shifted + noise()),
        close,
      };
      continue;
    }
    if (random() < 1 / 150) drift = (random() - 0.5) * 0.5;
    const shock = normal();
    const open = close;
    close = open + scale * (drift + shock);
    variance = 0.05 + 0.1 * shock * shock + 0.85 * variance;
    const high = Math.max(open, close) + scale * Math.abs(normal()) * 0.4;
    const low = Math.min(open, close) - scale * Math.abs(normal()) * 0.4;
    out[i] = { ts: start + i * 3600, open, high, low, close };
  }
  return out;
}

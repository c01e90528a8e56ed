// Measuring candles on a chart image from their colours: green-ish bodies are
// bullish, red ones bearish; grey, dark and other hues are background. Pure,
// over RGBA rows; one pass over the search region.

export interface Pixels {
  data: ArrayLike<number>;
  width: number;
  height: number;
}

export interface Region {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

export interface ImageCandle {
  /** Centre column, image pixels. */
  x: number;
  top: number;
  bottom: number;
  bull: boolean;
}

/** 0: no candle colour, 1: bullish (greens and teals), 2: bearish (reds). */
export function pixelClass(r: number, g: number, b: number): 0 | 1 | 2 {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const d = max - min;
  if (max < 90 || d < 0.35 * max) return 0;
  let h: number;
  if (max === r) h = ((g - b) / d) % 6;
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  h = (h * 60 + 360) % 360;
  if (h >= 90 && h <= 200) return 1;
  if (h >= 330 || h <= 25) return 2;
  return 0;
}

/** A row this much coloured is a price or grid line drawn across the chart. */
const LINE_ROW_SHARE = 0.25;
const SPLIT_WIDTHS = 1.7;
const MIN_RUN_PIXELS = 2;
const MIN_REGION = 20;

interface Run {
  top: number;
  bottom: number;
  n: number;
  bull: number;
  bear: number;
}

/** The candles in the region, left to right; the ones touching its top or bottom are left out. */
export function detectImageCandles(image: Pixels, region: Region): ImageCandle[] {
  const left = Math.max(0, Math.floor(region.x0));
  const right = Math.min(image.width, Math.ceil(region.x1));
  const top = Math.max(0, Math.floor(region.y0));
  const bottom = Math.min(image.height, Math.ceil(region.y1));
  const cols = right - left;
  const rows = bottom - top;
  if (cols < MIN_REGION || rows < MIN_REGION) return [];

  // One pass, row by row: a row is classified, judged a line row or not, and
  // then extends or breaks each column's open run.
  const gapLimit = Math.max(2, Math.round(rows * 0.004));
  const row = new Uint8Array(cols);
  const open = new Uint8Array(cols);
  const gap = new Int32Array(cols);
  const cur = { top: new Int32Array(cols), bottom: new Int32Array(cols), n: new Int32Array(cols), bull: new Int32Array(cols), bear: new Int32Array(cols) };
  const best = { top: new Int32Array(cols), bottom: new Int32Array(cols), n: new Int32Array(cols), bull: new Int32Array(cols), bear: new Int32Array(cols) };
  const close = (c: number) => {
    if (cur.n[c] > best.n[c]) {
      best.top[c] = cur.top[c];
      best.bottom[c] = cur.bottom[c];
      best.n[c] = cur.n[c];
      best.bull[c] = cur.bull[c];
      best.bear[c] = cur.bear[c];
    }
    open[c] = 0;
  };
  for (let r = 0; r < rows; r++) {
    let coloured = 0;
    let i = ((top + r) * image.width + left) * 4;
    for (let c = 0; c < cols; c++, i += 4) {
      const k = pixelClass(image.data[i], image.data[i + 1], image.data[i + 2]);
      row[c] = k;
      if (k !== 0) coloured++;
    }
    // A price or grid line across the chart neither extends nor breaks a run.
    if (coloured > LINE_ROW_SHARE * cols) continue;
    for (let c = 0; c < cols; c++) {
      const k = row[c];
      if (k !== 0) {
        if (!open[c]) {
          open[c] = 1;
          cur.top[c] = r;
          cur.n[c] = 0;
          cur.bull[c] = 0;
          cur.bear[c] = 0;
        }
        cur.bottom[c] = r;
        cur.n[c]++;
        if (k === 1) cur.bull[c]++;
        else cur.bear[c]++;
        gap[c] = 0;
      } else if (open[c] && ++gap[c] > gapLimit) {
        close(c);
      }
    }
  }
  const columns: (Run | null)[] = new Array(cols);
  for (let c = 0; c < cols; c++) {
    if (open[c]) close(c);
    columns[c] = best.n[c] >= MIN_RUN_PIXELS ? { top: best.top[c], bottom: best.bottom[c], n: best.n[c], bull: best.bull[c], bear: best.bear[c] } : null;
  }

  const groups: { start: number; end: number }[] = [];
  for (let c = 0; c < cols; c++) {
    if (!columns[c]) continue;
    const last = groups[groups.length - 1];
    if (last && last.end === c) last.end = c + 1;
    else groups.push({ start: c, end: c + 1 });
  }
  if (groups.length === 0) return [];

  const widths = groups.map((g) => g.end - g.start).sort((a, b) => a - b);
  const w = Math.max(1, widths[Math.floor(widths.length / 2)]);

  const candles: ImageCandle[] = [];
  for (const group of groups) {
    const width = group.end - group.start;
    const parts = width > SPLIT_WIDTHS * w ? Math.round(width / w) : 1;
    for (let j = 0; j < parts; j++) {
      const start = group.start + Math.floor((width * j) / parts);
      const end = group.start + Math.floor((width * (j + 1)) / parts);
      let runTop = Infinity;
      let runBottom = -Infinity;
      let bull = 0;
      let bear = 0;
      for (let c = start; c < end; c++) {
        const run = columns[c]!;
        runTop = Math.min(runTop, run.top);
        runBottom = Math.max(runBottom, run.bottom);
        bull += run.bull;
        bear += run.bear;
      }
      if (runTop <= 2 || runBottom >= rows - 3) continue;
      candles.push({ x: left + (start + end) / 2, top: top + runTop, bottom: top + runBottom, bull: bull >= bear });
    }
  }
  return candles;
}

// Measuring candles on a full-HD chart against the least any measurement must
// do: classifying every pixel of the search region once.
import { detectImageCandles, pixelClass, type Pixels, type Region } from "../../ui/timeline/imageCandles";
import { chart, GREEN, RED } from "../../ui/timeline/testCharts";

function fullHdChart(candles: number): Pixels {
  const image = chart(1920, 1080, [19, 23, 34]);
  const slot = Math.floor(1700 / candles);
  for (let i = 0; i < candles; i++) {
    const x = 20 + i * slot;
    const mid = 540 + Math.round(250 * Math.sin(i / 9));
    const body = 20 + (i % 7) * 9;
    const colour = i % 3 === 0 ? RED : GREEN;
    image.rect(x + Math.floor(slot * 0.3), mid - body - 15, 1, body * 2 + 30, colour);
    image.rect(x, mid - body, Math.max(2, Math.floor(slot * 0.6)), body * 2, colour);
  }
  // A price line across the chart, as chart apps draw one.
  image.rect(0, 600, 1728, 1, RED);
  return image;
}

function classifyOnce(image: Pixels, region: Region): number {
  let coloured = 0;
  for (let r = region.y0; r < region.y1; r++) {
    let i = (r * image.width + region.x0) * 4;
    for (let c = region.x0; c < region.x1; c++, i += 4) if (pixelClass(image.data[i], image.data[i + 1], image.data[i + 2]) !== 0) coloured++;
  }
  return coloured;
}

function best(runs: number, work: () => unknown): { ms: number; value: unknown } {
  let ms = Infinity;
  let value: unknown;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    value = work();
    ms = Math.min(ms, performance.now() - start);
  }
  return { ms, value };
}

export function run(candleCounts: number[], runs = 9): { candles: number; found: number; detectMs: number; baselineMs: number; ratio: number }[] {
  return candleCounts.map((candles) => {
    const image = fullHdChart(candles);
    const region = { x0: 0, x1: Math.round(0.9 * image.width), y0: Math.round(0.08 * image.height), y1: Math.round(0.92 * image.height) };
    const detect = best(runs, () => detectImageCandles(image, region));
    const baseline = best(runs, () => classifyOnce(image, region));
    return { candles, found: (detect.value as unknown[]).length, detectMs: detect.ms, baselineMs: baseline.ms, ratio: detect.ms / baseline.ms };
  });
}

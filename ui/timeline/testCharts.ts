// Small synthetic RGBA charts for the candle measurement tests.
import type { Pixels } from "./imageCandles";

export const GREEN: RGB = [38, 166, 154];
export const RED: RGB = [239, 83, 80];
export const BACKGROUND: RGB = [255, 255, 255];
export type RGB = readonly [number, number, number];

export interface Chart extends Pixels {
  data: Uint8ClampedArray;
  rect: (x: number, y: number, w: number, h: number, colour: RGB) => Chart;
}

export function chart(width: number, height: number, background: RGB = BACKGROUND): Chart {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < data.length; i += 4) data.set([...background, 255], i);
  const self: Chart = {
    data,
    width,
    height,
    rect(x, y, w, h, colour) {
      for (let r = y; r < y + h; r++) for (let c = x; c < x + w; c++) data.set([...colour, 255], (r * width + c) * 4);
      return self;
    },
  };
  return self;
}

/** `count` candles of 5-pixel bodies every 9 pixels from x 10, alternating colour, each with a wick. */
export function candleRow(count: number, width = Math.max(200, 10 + count * 9 + 20), height = 200): Chart {
  const image = chart(width, height);
  for (let i = 0; i < count; i++) {
    const x = 10 + i * 9;
    const top = Math.round(height * 0.3) + (i % 5) * 8;
    const colour = i % 2 === 0 ? GREEN : RED;
    image.rect(x + 2, top - 10, 1, 10, colour);
    image.rect(x, top, 5, 40, colour);
  }
  return image;
}

import { describe, expect, it } from "vitest";
import { detectImageCandles, pixelClass } from "./imageCandles";
import { candleRow, chart, GREEN, RED } from "./testCharts";

const WHOLE = (image: { width: number; height: number }) => ({ x0: 0, x1: image.width, y0: 0, y1: image.height });

describe("pixelClass", () => {
  it.each([
    ["a teal bullish candle", [38, 166, 154], 1],
    ["a green one", [60, 200, 60], 1],
    ["a red bearish candle", [239, 83, 80], 2],
    ["pure red", [255, 0, 0], 2],
    ["a red leaning to magenta", [255, 0, 80], 2],
    ["magenta", [255, 0, 200], 0],
    ["grey", [128, 128, 128], 0],
    ["a dark green", [30, 80, 30], 0],
    ["a washed-out green", [200, 230, 200], 0],
    ["blue", [41, 98, 255], 0],
    ["orange", [255, 152, 0], 0],
    ["white", [255, 255, 255], 0],
  ] as const)("%s is class %d", (_, [r, g, b], expected) => {
    expect(pixelClass(r, g, b)).toBe(expected);
  });
});

describe("detectImageCandles", () => {
  it("finds each candle with its wick, centre and colour, left to right", () => {
    const image = candleRow(4);
    const candles = detectImageCandles(image, WHOLE(image));
    expect(candles).toEqual([
      { x: 12.5, top: 50, bottom: 99, bull: true },
      { x: 21.5, top: 58, bottom: 107, bull: false },
      { x: 30.5, top: 66, bottom: 115, bull: true },
      { x: 39.5, top: 74, bottom: 123, bull: false },
    ]);
  });

  it("splits two touching candles of one colour by the median width", () => {
    const image = chart(120, 200);
    for (const x of [10, 20, 30]) image.rect(x, 50, 5, 30, GREEN);
    image.rect(60, 60, 10, 30, GREEN); // two candles side by side, one wide group
    const candles = detectImageCandles(image, WHOLE(image));
    expect(candles.map((c) => c.x)).toEqual([12.5, 22.5, 32.5, 62.5, 67.5]);
  });

  it("drops a candle touching the top or the bottom of the region", () => {
    const image = chart(100, 200);
    image.rect(10, 2, 5, 30, GREEN); // reaches row 2 of the region
    image.rect(30, 60, 5, 30, RED);
    image.rect(50, 170, 5, 28, RED); // ends on row 197 of 200
    expect(detectImageCandles(image, WHOLE(image)).map((c) => c.x)).toEqual([32.5]);
  });

  it("neither splits candles at a price line across them nor takes the line for a candle", () => {
    const image = candleRow(6);
    image.rect(0, 80, image.width, 1, RED);
    const candles = detectImageCandles(image, WHOLE(image));
    expect(candles).toHaveLength(6);
    expect(candles[0]).toMatchObject({ top: 50, bottom: 99 });
  });

  it("joins a candle across a short break but not a long one", () => {
    const image = chart(100, 400);
    image.rect(10, 50, 5, 20, GREEN).rect(10, 72, 5, 20, GREEN); // 2 rows apart: one run
    image.rect(40, 50, 5, 20, GREEN).rect(40, 100, 5, 10, GREEN); // 30 rows apart: the longer run counts
    const [joined, broken] = detectImageCandles(image, WHOLE(image));
    expect(joined).toMatchObject({ top: 50, bottom: 91 });
    expect(broken).toMatchObject({ top: 50, bottom: 69 });
  });

  it("finds nothing on a grey chart, in a region under 20 pixels, or in no colour at all", () => {
    const grey = chart(100, 100);
    grey.rect(10, 20, 5, 40, [90, 90, 90]).rect(30, 20, 5, 40, [41, 98, 255]);
    expect(detectImageCandles(grey, WHOLE(grey))).toEqual([]);
    const image = candleRow(3);
    expect(detectImageCandles(image, { x0: 0, x1: 19, y0: 0, y1: 200 })).toEqual([]);
  });

  it("reads only the clamped region, placing candles in image pixels", () => {
    const image = candleRow(4);
    const candles = detectImageCandles(image, { x0: 18.2, x1: 999, y0: 40.7, y1: 150 });
    expect(candles.map((c) => c.x)).toEqual([21.5, 30.5, 39.5]);
    expect(candles[0].top).toBe(58);
  });
});

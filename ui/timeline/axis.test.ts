import { describe, expect, it } from "vitest";
import {
  AXIS_NUMBER,
  axisPrice,
  axisWord,
  binarize,
  calibrationFromFit,
  fitAxis,
  MAX_STRIP_PIXELS,
  MAX_STRIP_SIDE,
  stripScale,
  type AxisWord,
} from "./axis";

/** Labels every 40 px from y 20 on a gold axis stepping 5.00 per label (0.125 per pixel). */
const axis = (count: number, top = 2660): AxisWord[] =>
  Array.from({ length: count }, (_, i) => ({ price: top - 5 * i, y: 20 + 40 * i, x: 900 + (i % 2) }));

describe("axis words", () => {
  it.each([
    ["2,641.50", 2641.5],
    ["2641.5", 2641.5],
    ["1.08450", 1.0845],
    ["12,345,678", 12345678],
    ["  150 ", 150],
    ["0.5", 0.5],
  ])("%j reads as %d", (text, price) => {
    expect(axisPrice(text)).toBe(price);
  });

  it.each(["2.641,50", "2641,5", "26,41.5", "1,2345", ",5", "5.", "0", "0.000", "-1.5", "1.2.3", ""])("%j is not an axis price", (text) => {
    expect(axisPrice(text)).toBeNull();
  });

  it("accepts thousands groups of exactly three digits", () => {
    expect(AXIS_NUMBER.test("1,000")).toBe(true);
    expect(AXIS_NUMBER.test("1000,000")).toBe(false);
  });

  it("places a word of the magnified strip back on the image", () => {
    // The strip starts at column 850 and is recognised three times larger.
    expect(axisWord({ text: "2,641.50", bbox: { x0: 30, y0: 300, x1: 150, y1: 330 } }, 850)).toEqual({ price: 2641.5, y: 105, x: 860 });
    expect(axisWord({ text: "Vol", bbox: { x0: 0, y0: 0, x1: 1, y1: 1 } }, 850)).toBeNull();
  });
});

describe("fitAxis", () => {
  it("fits the line through the labels", () => {
    const fit = fitAxis(axis(8))!;
    expect(fit.inliers).toHaveLength(8);
    expect(fit.b).toBeCloseTo(-0.125, 12);
    expect(fit.a).toBeCloseTo(2662.5, 9);
  });

  it("a misread label is no inlier and does not move the line", () => {
    const words = axis(8);
    words[3] = { ...words[3], price: 264.5 }; // 2645 with a digit dropped
    const fit = fitAxis(words)!;
    expect(fit.inliers).toHaveLength(7);
    expect(fit.inliers).not.toContain(words[3]);
    expect(fit.a + fit.b * 300).toBeCloseTo(2625, 9);
  });

  it("needs four agreeing labels", () => {
    expect(fitAxis(axis(3))).toBeNull();
    expect(fitAxis(axis(4))?.inliers).toHaveLength(4);
  });

  it("never pairs two numbers of the same row, nor prices that rise downward", () => {
    // Two words 4 px apart would give a steep line through both; an inverted axis gives none.
    const sameRow = [
      { price: 100, y: 10, x: 0 },
      { price: 90, y: 14, x: 0 },
      { price: 80, y: 100, x: 0 },
      { price: 70, y: 104, x: 0 },
    ];
    expect(fitAxis(sameRow)).toBeNull();
    expect(fitAxis(axis(6).map((w, i, all) => ({ ...w, price: all[all.length - 1 - i].price })))).toBeNull();
  });

  it("keeps the earlier pair on a tie", () => {
    // Two groups of four that each agree among themselves; the first pair found wins.
    const first = axis(4);
    const second = axis(4, 1900).map((w) => ({ ...w, y: w.y + 1000 }));
    const fit = fitAxis([...first, ...second])!;
    expect(fit.inliers).toEqual(first);
  });
});

describe("calibrationFromFit", () => {
  it("spans the top and bottom labels and frames the plot by the label spacing", () => {
    const words = axis(6);
    const { calibration, labels } = calibrationFromFit(fitAxis(words)!);
    expect(labels).toBe(6);
    expect(calibration).toMatchObject({ y1: 20, y2: 220, source: "ocr", plot: { x1: 896, y0: 20 - 24, y1: 220 + 24 } });
    expect(calibration.p1).toBeCloseTo(2660, 9);
    expect(calibration.p2).toBeCloseTo(2635, 9);
  });
});

describe("binarize", () => {
  const pixels = (...grey: number[]) => new Uint8ClampedArray(grey.flatMap((v) => [v, v, v, 128]));
  const values = (data: Uint8ClampedArray) => Array.from(data.filter((_, i) => i % 4 === 0));

  it("keeps dark text dark on a light chart", () => {
    const data = pixels(250, 250, 20, 250);
    expect(binarize(data)).toBe(false);
    expect(values(data)).toEqual([255, 255, 0, 255]);
    expect(data[3]).toBe(255);
  });

  it("inverts a dark chart so its light text becomes dark", () => {
    const data = pixels(15, 15, 230, 15);
    expect(binarize(data)).toBe(true);
    expect(values(data)).toEqual([255, 255, 0, 255]);
  });

  it("judges the background from every 97th pixel only", () => {
    // Pixel 0 and 97 are sampled (dark); the light pixels between them are not.
    const grey = Array.from({ length: 120 }, (_, i) => (i === 0 || i === 97 ? 10 : 240));
    expect(binarize(pixels(...grey))).toBe(true);
  });
});

describe("strip magnification", () => {
  // Strip sizes: the right 15% of the image's width, over its full height.
  it.each([
    ["a 1200x700 chart", 180, 700, 3],
    ["an 8K chart", 1152, 4320, 3],
    ["a 2400x12000 chart", 360, 12000, MAX_STRIP_SIDE / 12000],
    ["a 16K chart", 2304, 8640, "bounded"],
    ["a strip 40000 rows tall", 150, 40000, null],
    ["an empty image", 0, 0, null],
  ] as const)("%s is read at %s", (_name, w, h, expected) => {
    const scale = stripScale(w, h);
    if (expected !== "bounded") expect(scale).toBe(expected);
    if (scale === null) return;
    expect(scale).toBeGreaterThanOrEqual(1);
    expect(Math.max(w, h) * scale).toBeLessThanOrEqual(MAX_STRIP_SIDE);
    expect(w * h * scale * scale).toBeLessThanOrEqual(MAX_STRIP_PIXELS * (1 + 1e-12));
  });
});

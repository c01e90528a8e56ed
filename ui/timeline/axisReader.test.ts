import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The engine answers with the axis labels of the image, placed on whatever canvas it was given.
const engine = vi.hoisted(() => ({
  labels: [] as { price: string; y: number }[],
  imageHeight: 0,
  seen: [] as { width: number; height: number }[],
}));

vi.mock("wasm-feature-detect", () => ({ simd: async () => true }));
vi.mock("tesseract.js", () => ({
  createWorker: async () => ({
    setParameters: async () => undefined,
    terminate: async () => undefined,
    recognize: async (canvas: HTMLCanvasElement) => {
      engine.seen.push({ width: canvas.width, height: canvas.height });
      const scale = canvas.height / engine.imageHeight;
      const words = engine.labels.map(({ price, y }) => ({ text: price, bbox: { x0: 12, x1: 60, y0: (y - 6) * scale, y1: (y + 6) * scale } }));
      return { data: { blocks: [{ paragraphs: [{ lines: [{ words }] }] }] } };
    },
  }),
}));
vi.mock("./loadImage", async (original) => ({
  ...(await original<typeof import("./loadImage")>()),
  loadImage: async () => ({ naturalWidth: imageSize.w, naturalHeight: imageSize.h }),
}));

import { calibrateFromAxis } from "./axisReader";

// What a browser draws and reads back at most: a canvas side of 32767 pixels.
const BROWSER_MAX_SIDE = 32767;
let imageSize = { w: 0, h: 0 };

beforeEach(() => {
  engine.seen.length = 0;
  // jsdom draws nothing: a context that hands back blank pixels of the canvas's size.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    return {
      drawImage: () => undefined,
      getImageData: () => ({ data: new Uint8ClampedArray(canvas.width * canvas.height * 4) }),
      putImageData: () => undefined,
    } as unknown as CanvasRenderingContext2D;
  });
});
afterEach(() => vi.restoreAllMocks());

/** Labels every `step` rows from row 100, 5.00 apart from 2700 down. */
function chart(w: number, h: number, step: number) {
  imageSize = { w, h };
  engine.imageHeight = h;
  engine.labels = Array.from({ length: 6 }, (_, i) => ({ price: (2700 - 5 * i).toFixed(2), y: 100 + step * i }));
}

describe("reading the price axis of a large image", () => {
  it("scales the strip of a 2400x12000 chart down to what a canvas holds", async () => {
    const [w, h, step] = [2400, 12000, 2000];
    chart(w, h, step);
    const found = await calibrateFromAxis("asset/chart.png");
    const [canvas] = engine.seen;
    expect(canvas.height).toBeLessThanOrEqual(BROWSER_MAX_SIDE);
    expect(canvas.height / h).toBeGreaterThanOrEqual(1);
    // The labels land back on their own rows of the image.
    expect(found?.labels).toBe(6);
    expect(found?.calibration.y1).toBeCloseTo(100, 6);
    expect(found?.calibration.p1).toBeCloseTo(2700, 6);
    expect(found?.calibration.y2).toBeCloseTo(100 + 5 * step, 6);
    expect(found?.calibration.p2).toBeCloseTo(2675, 6);
  });

  it.each([
    ["taller than the strip can be read at its natural size", 1000, 40000],
    ["with no pixels", 0, 0],
  ])("answers that it cannot read an image %s, without recognising anything", async (_name, w, h) => {
    chart(w, h, 100);
    await expect(calibrateFromAxis("asset/chart.png")).resolves.toBeNull();
    expect(engine.seen).toEqual([]);
  });
});

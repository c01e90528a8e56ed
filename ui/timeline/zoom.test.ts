import { describe, expect, it } from "vitest";
import { clampZoom, FIT, maxScale, visiblePart, wheelFactor, zoomAbout, type Box, type Size } from "./zoom";

describe("maxScale", () => {
  it.each([
    ["half the natural width", 0.5, 8],
    ["natural size", 1, 4],
    ["enlarged three times: still twice the fit", 3, 2],
    ["not measured yet", null, 4],
  ])("%s", (_, fit, expected) => {
    expect(maxScale(fit)).toBe(expected);
  });
});

// An 800 by 450 image box centred in a 1000 by 600 stage.
const box: Box = { left: 100, top: 75, width: 800, height: 450 };
const stage: Size = { w: 1000, h: 600 };

describe("zoomAbout", () => {
  it("keeps the point under the pointer in place", () => {
    const z = zoomAbout(FIT, 2, 100, 50, 8, box, stage);
    expect(z).toEqual({ scale: 2, x: -100, y: -50 });
    // The image point that was at (100, 50) is there again: (100 - x) / scale = 100.
    expect((100 - z.x) / z.scale).toBe(100);
  });

  it("stops at the maximum and returns to fit below scale 1", () => {
    expect(zoomAbout(FIT, 50, 0, 0, 8, box, stage).scale).toBe(8);
    const zoomed = { scale: 1.1, x: 20, y: 5 };
    expect(zoomAbout(zoomed, 1.1 * wheelFactor(400, false), 300, 200, 8, box, stage)).toEqual(FIT);
  });

  it("never pans the image edge into the stage", () => {
    // At 2x the image is 1600 by 900: x within ±300, y within ±150.
    expect(clampZoom({ scale: 2, x: 999, y: -999 }, box, stage)).toEqual({ scale: 2, x: 300, y: -150 });
    // At 1.2x the height (540) still fits the stage (600): no vertical pan.
    expect(clampZoom({ scale: 1.2, x: 0, y: 40 }, box, stage).y).toBe(0);
  });
});

describe("wheelFactor", () => {
  it("zooms in on a negative delta and eight times harder with Control", () => {
    expect(wheelFactor(-100, false)).toBeCloseTo(Math.exp(0.15));
    expect(wheelFactor(-100, true)).toBeCloseTo(Math.exp(1.2));
  });
});

describe("visiblePart", () => {
  it("is the whole image at fit and the zoomed quarter after a zoom about a corner", () => {
    expect(visiblePart(box, FIT, stage)).toEqual({ x0: 0, y0: 0, x1: 1, y1: 1 });
    const v = visiblePart(box, { scale: 2, x: 300, y: 150 }, stage);
    expect(v.x0).toBe(0);
    expect(v.y0).toBe(0);
    expect(v.x1).toBeCloseTo(1000 / 1600);
    expect(v.y1).toBeCloseTo(600 / 900);
  });
});

import { describe, expect, it } from "vitest";
import { NO_STEPS, submitCalibrationPrice, type CalibrationSteps } from "./manualCalibration";

const HEIGHT = 800;
const pending = (y: number, points: CalibrationSteps["points"] = []): CalibrationSteps => ({ points, pendingY: y });

describe("calibrating by hand", () => {
  it("takes two rows with their prices, the last separator of a typed price being the decimal point", () => {
    const first = submitCalibrationPrice(pending(100), "2.641,5", HEIGHT, null);
    expect(first).toEqual({ kind: "next", steps: { points: [{ y: 100, price: 2641.5 }], pendingY: null } });
    const done = submitCalibrationPrice(pending(500, [{ y: 100, price: 2641.5 }]), "2,601.50", HEIGHT, null);
    expect(done).toEqual({ kind: "done", calibration: { y1: 100, p1: 2641.5, y2: 500, p2: 2601.5, source: "manual" } });
  });

  it.each([
    ["no row is pending", { points: [], pendingY: null }, "2650"],
    ["the text is no number", pending(100), "abc"],
    ["the price is 0", pending(100), "0"],
    ["the price is negative", pending(100), "-5"],
  ])("does nothing when %s", (_, steps, typed) => {
    expect(submitCalibrationPrice(steps, typed, HEIGHT, null)).toEqual({ kind: "ignored" });
  });

  it.each([
    ["the higher price clicked lower", 500, "2650"],
    ["both clicks 3% of the height apart", 124, "2600"],
    ["the same price twice", 500, "2641.5"],
  ])("starts over with %s", (_, secondY, price) => {
    const outcome = submitCalibrationPrice(pending(secondY, [{ y: 100, price: 2641.5 }]), price, HEIGHT, null);
    expect(outcome).toEqual({ kind: "invalid", steps: NO_STEPS });
  });

  it("accepts rows exactly 5% of the height apart", () => {
    expect(submitCalibrationPrice(pending(140, [{ y: 100, price: 2650 }]), "2640", HEIGHT, null).kind).toBe("done");
  });

  it("keeps the plot area of an earlier axis reading", () => {
    const plot = { x1: 1200, y0: 30, y1: 760 };
    const previous = { y1: 1, p1: 2, y2: 3, p2: 1, source: "ocr" as const, plot };
    const outcome = submitCalibrationPrice(pending(500, [{ y: 100, price: 2650 }]), "2610", HEIGHT, previous);
    expect(outcome).toMatchObject({ kind: "done", calibration: { source: "manual", plot } });
  });
});

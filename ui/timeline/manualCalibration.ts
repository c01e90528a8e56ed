// Calibrating by hand: two clicked rows, each given its price.
import { parseNumber } from "../shell/format";
import { isValidCalibration, type PriceCalibration } from "./drawing";

export interface CalibrationPoint {
  y: number;
  price: number;
}

export interface CalibrationSteps {
  points: CalibrationPoint[];
  /** The clicked row waiting for its price. */
  pendingY: number | null;
}

export const NO_STEPS: CalibrationSteps = { points: [], pendingY: null };

/** The two rows must lie at least this share of the image height apart. */
export const MIN_ROW_GAP = 0.05;

export type PriceSubmit =
  | { kind: "ignored" }
  | { kind: "next"; steps: CalibrationSteps }
  | { kind: "invalid"; steps: CalibrationSteps }
  | { kind: "done"; calibration: PriceCalibration };

/** The typed price for the pending row: the next step, a refusal that starts over, or the calibration. */
export function submitCalibrationPrice(
  steps: CalibrationSteps,
  typed: string,
  imageHeight: number,
  previous: PriceCalibration | null,
): PriceSubmit {
  const price = parseNumber(typed);
  if (steps.pendingY === null || price === undefined || !(price > 0)) return { kind: "ignored" };
  const points = [...steps.points, { y: steps.pendingY, price }];
  if (points.length < 2) return { kind: "next", steps: { points, pendingY: null } };
  const [first, second] = points;
  const calibration: PriceCalibration = { y1: first.y, p1: first.price, y2: second.y, p2: second.price, source: "manual" };
  if (!isValidCalibration(calibration) || Math.abs(first.y - second.y) < MIN_ROW_GAP * imageHeight) {
    return { kind: "invalid", steps: NO_STEPS };
  }
  if (previous?.plot) calibration.plot = previous.plot;
  return { kind: "done", calibration };
}

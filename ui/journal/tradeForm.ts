// The trade form's texts and their checks, apart from the page.
import { parseNumber } from "../shell/format";
import type { Direction } from "./api";

export interface TradeFields {
  direction: Direction;
  entry: string;
  stopLoss: string;
  takeProfit: string;
  lot: string;
}

export type TradeField = "entry" | "stopLoss" | "takeProfit" | "lot";

/** Dictionary keys of the errors, one per field at most. */
export type TradeErrors = Partial<Record<TradeField, string>>;

const positive = (text: string): number | undefined => {
  const n = parseNumber(text);
  return n !== undefined && n > 0 ? n : undefined;
};

const blank = (text: string): boolean => text.trim() === "";

export function validateTrade(fields: TradeFields): TradeErrors {
  const errors: TradeErrors = {};
  const set = (field: TradeField, key: string) => {
    errors[field] ??= key;
  };
  if (positive(fields.entry) === undefined) set("entry", "trade.err.entry");
  if (!blank(fields.stopLoss) && positive(fields.stopLoss) === undefined) set("stopLoss", "trade.err.stopLoss");
  if (!blank(fields.takeProfit) && positive(fields.takeProfit) === undefined) set("takeProfit", "trade.err.takeProfit");
  if (!blank(fields.lot) && positive(fields.lot) === undefined) set("lot", "trade.err.lot");
  // The side checks use the parsed entry even when it was refused above.
  const entry = parseNumber(fields.entry);
  const stop = parseNumber(fields.stopLoss);
  const target = parseNumber(fields.takeProfit);
  const buy = fields.direction === "BUY";
  if (entry !== undefined && stop !== undefined && !errors.stopLoss) {
    if (buy && stop >= entry) set("stopLoss", "trade.err.buySl");
    if (!buy && stop <= entry) set("stopLoss", "trade.err.sellSl");
  }
  if (entry !== undefined && target !== undefined && !errors.takeProfit) {
    if (buy && target <= entry) set("takeProfit", "trade.err.buyTp");
    if (!buy && target >= entry) set("takeProfit", "trade.err.sellTp");
  }
  return errors;
}

/** Half up to one decimal, as the planned RR is shown. */
export const roundHalfUp1 = (n: number): number => Math.round(Number((n * 10).toPrecision(15))) / 10;

/** True when the ratio, as shown, is below the trader's minimum. */
export const belowMinimum = (ratio: number, minimum: number): boolean => roundHalfUp1(ratio) < minimum;

/** The minimum as the warning writes it: no decimals when whole, else one. */
export const minimumText = (minimum: number, fmtFixed: (n: number, digits: number) => string): string =>
  fmtFixed(minimum, Number.isInteger(minimum) ? 0 : 1);

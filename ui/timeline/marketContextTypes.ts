// What the imported candles say about the moment a screenshot was taken.
import type { TrendDir } from "./drawing";

export interface ContextCandle {
  ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
}

export type SwingLabel = "higherHigh" | "lowerHigh" | "higherLow" | "lowerLow" | "high" | "low";

export interface LastSwing {
  label: SwingLabel;
  price: number;
}

export type NoCandlesReason =
  | { reason: "noData" }
  | { reason: "before"; first: number }
  | { reason: "after"; last: number }
  | { reason: "gap"; from: number; to: number };

export type MarketContext =
  | ({ status: "noCandles" } & NoCandlesReason)
  | {
      status: "ok";
      candle: ContextCandle;
      /** Candles missing between that candle and the chart time; 0 when covered. */
      lag: number;
      trends: { timeframe: string; trend: TrendDir }[];
      lastSwing: LastSwing | null;
    };

/** The trend of the screenshot's own timeframe, for the badge under the viewer. */
export function autoTrendOf(context: MarketContext | null, timeframe: string): { timeframe: string; trend: TrendDir } | null {
  if (context?.status !== "ok") return null;
  return context.trends.find((entry) => entry.timeframe === timeframe) ?? null;
}

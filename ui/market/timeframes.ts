// The candle record and the timeframe table every reader of candles shares.

/** One bar; `ts` is UTC Unix seconds of its open. `tickVolume` only while importing. */
export interface Candle {
  ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
  tickVolume?: number | null;
}

/** Also the order in which series of one pair are listed. */
export const CANDLE_TIMEFRAMES = ["M5", "M15", "M30", "H1", "H4", "D1"] as const;
export type CandleTimeframe = (typeof CANDLE_TIMEFRAMES)[number];

export const isCandleTimeframe = (text: string): text is CandleTimeframe =>
  (CANDLE_TIMEFRAMES as readonly string[]).includes(text);

export const TIMEFRAME_SECONDS: Record<CandleTimeframe, number> = {
  M5: 300,
  M15: 900,
  M30: 1800,
  H1: 3600,
  H4: 14400,
  D1: 86400,
};

export const HIGHER_TIMEFRAME: Record<CandleTimeframe, CandleTimeframe | null> = {
  M5: "M15",
  M15: "H1",
  M30: "H4",
  H1: "H4",
  H4: "D1",
  D1: null,
};

const DAY = 86_400;

/** Room for the brokers' daily break (a whole day on D1). */
export const gapGrace = (tf: CandleTimeframe): number => (tf === "D1" ? DAY : 4500);

/** Consecutive candles further apart than this leave a hole worth looking at. */
export const gapThreshold = (tf: CandleTimeframe): number => TIMEFRAME_SECONDS[tf] + gapGrace(tf);

/** How far (seconds) a series may stop short of a moment and still count as partly covering it. */
export const maxLagSeconds = (tf: CandleTimeframe): number => Math.min(DAY, 100 * TIMEFRAME_SECONDS[tf]);

// The market context of a screenshot from the imported candles: the candle at
// the chart time, how far the data falls short of it, the trend on this and up
// to two higher timeframes, and the last swing. Only reads candles.
import { useEffect, useState } from "react";
import {
  candlesUpTo,
  coverageStatus,
  HIGHER_TIMEFRAME,
  isCandleTimeframe,
  nextCandleTs,
  TIMEFRAME_SECONDS,
  type Candle,
  type CandleTimeframe,
} from "../market/api";
import { structureAt, type SwingPoint } from "../market/levels";
import type { ScreenshotRecord } from "./api";
import { chartSeconds } from "./autoLevels";
import type { LastSwing, MarketContext } from "./marketContextTypes";

export * from "./marketContextTypes";

const CANDLES = 250;
const MIN_TREND_CANDLES = 30;
const MAX_TIMEFRAMES = 3;
const NO_DATA: MarketContext = { status: "noCandles", reason: "noData" };

/** The later of the last swing high and low (the low when both sit on one bar), labelled against the one before it. */
export function lastSwingOf(highs: readonly SwingPoint[], lows: readonly SwingPoint[]): LastSwing | null {
  const high = highs[highs.length - 1];
  const low = lows[lows.length - 1];
  if (!high && !low) return null;
  const isHigh = high !== undefined && (low === undefined || high.index > low.index);
  const list = isHigh ? highs : lows;
  const swing = list[list.length - 1];
  if (list.length < 2) return { label: isHigh ? "high" : "low", price: swing.price };
  const higher = swing.price > list[list.length - 2].price;
  if (isHigh) return { label: higher ? "higherHigh" : "lowerHigh", price: swing.price };
  return { label: higher ? "higherLow" : "lowerLow", price: swing.price };
}

type Screenshot = Pick<ScreenshotRecord, "symbol" | "timeframe" | "chartTime">;

export async function marketContext(screenshot: Screenshot): Promise<MarketContext> {
  const { symbol } = screenshot;
  const tf = screenshot.timeframe;
  if (!isCandleTimeframe(tf)) return NO_DATA;
  const t = chartSeconds(screenshot.chartTime);
  const bars = await candlesUpTo(symbol, tf, t, CANDLES);
  const candle = bars[bars.length - 1];
  if (!candle) {
    const first = await nextCandleTs(symbol, tf, t);
    return first === null ? NO_DATA : { status: "noCandles", reason: "before", first };
  }
  const coverage = coverageStatus(candle.ts, tf, t);
  if (coverage.kind === "none") {
    const next = await nextCandleTs(symbol, tf, t);
    return next === null
      ? { status: "noCandles", reason: "after", last: candle.ts }
      : { status: "noCandles", reason: "gap", from: candle.ts + TIMEFRAME_SECONDS[tf], to: next };
  }

  const trends: { timeframe: string; trend: "up" | "down" | "range" }[] = [];
  let lastSwing: LastSwing | null = null;
  let frame: CandleTimeframe | null = tf;
  for (let i = 0; i < MAX_TIMEFRAMES && frame; i++, frame = HIGHER_TIMEFRAME[frame]) {
    const series: Candle[] = i === 0 ? bars : await candlesUpTo(symbol, frame, t, CANDLES);
    if (series.length < MIN_TREND_CANDLES) continue;
    const structure = structureAt(series, series.length - 1);
    trends.push({ timeframe: frame, trend: structure.trend });
    if (i === 0) lastSwing = lastSwingOf(structure.highs, structure.lows);
  }
  const { ts, open, high, low, close } = candle;
  return {
    status: "ok",
    candle: { ts, open, high, low, close },
    lag: coverage.kind === "partial" ? coverage.lag : 0,
    trends,
    lastSwing,
  };
}

/** The context of the screenshot, recomputed when its pair, timeframe or time change; none while computing. */
export function useMarketContext(screenshot: (Screenshot & { id: number }) | null): MarketContext | null {
  const key = screenshot ? `${screenshot.id}|${screenshot.symbol}|${screenshot.timeframe}|${screenshot.chartTime}` : null;
  const [state, setState] = useState<{ key: string | null; context: MarketContext | null }>({ key: null, context: null });
  useEffect(() => {
    if (!screenshot || key === null) return;
    let live = true;
    marketContext(screenshot).then(
      (context) => live && setState({ key, context }),
      () => live && setState({ key, context: NO_DATA }),
    );
    return () => {
      live = false;
    };
    // The key holds everything the context depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state.key === key ? state.context : null;
}

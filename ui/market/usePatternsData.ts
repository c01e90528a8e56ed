// The patterns page's data: candle counts, the timeframe searched, its series,
// the anchor candle, and the search for the trader's settings. Only the
// newest search counts: a change of anything cancels the one under way.
import { useEffect, useState } from "react";
import { getSetting } from "../journal/db";
import { candleCounts, loadCandles, type Candle, type CandleTimeframe } from "./api";
import {
  countsOf,
  historySince,
  patternsAnchor,
  patternsTimeframe,
  searchMinAnchor,
  type CandleCounts,
  type HistoryChoice,
} from "./pageData";
import type { PatternSearchResult } from "./patternSearch";
import { runPatternSearch } from "./searchDriver";

export interface SearchChoices {
  window: number;
  lookAhead: number;
  /** Percent. */
  minSimilarity: number;
  history: HistoryChoice;
}

export type SearchState = { kind: "running" } | { kind: "tooEarly" } | { kind: "failed" } | { kind: "done"; result: PatternSearchResult };

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function usePatternsData(symbol: string | null, moment: number | null, choices: SearchChoices) {
  const [counts, setCounts] = useState<{ symbol: string; counts: CandleCounts } | null>(null);
  const [timeframe, setTimeframe] = useState<CandleTimeframe | null>(null);
  const [series, setSeries] = useState<{ key: string; candles: Candle[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearch] = useState<{ key: string; result: PatternSearchResult | null } | null>(null);

  useEffect(() => {
    setCounts(null);
    setTimeframe(null);
    setError(null);
    if (!symbol) return;
    let live = true;
    Promise.all([candleCounts(symbol), getSetting("default_timeframe")]).then(
      ([rows, defaultTf]) => {
        if (!live) return;
        const found = countsOf(rows);
        setCounts({ symbol, counts: found });
        setTimeframe(patternsTimeframe(found, defaultTf));
      },
      (failure) => live && setError(messageOf(failure)),
    );
    return () => {
      live = false;
    };
  }, [symbol]);

  const seriesKey = symbol && timeframe ? `${symbol}|${timeframe}` : null;
  useEffect(() => {
    if (!symbol || !timeframe || !seriesKey) return;
    let live = true;
    loadCandles(symbol, timeframe).then(
      (candles) => live && setSeries({ key: seriesKey, candles }),
      (failure) => live && setError(messageOf(failure)),
    );
    return () => {
      live = false;
    };
  }, [symbol, timeframe, seriesKey]);

  const currentCounts = counts?.symbol === symbol ? counts.counts : null;
  const candles = series?.key === seriesKey ? series.candles : null;
  const anchor = candles && candles.length > 0 ? patternsAnchor(candles, moment) : -1;
  const { window, lookAhead, minSimilarity, history } = choices;
  const searchKey = `${seriesKey}|${anchor}|${window}|${lookAhead}|${minSimilarity}|${history}`;
  const tooEarly = anchor < searchMinAnchor(window, lookAhead);

  useEffect(() => {
    if (!candles || tooEarly) return;
    const controller = new AbortController();
    const settings = { window, lookAhead, minSimilarity: minSimilarity / 100, since: historySince(candles[anchor].ts, history) };
    runPatternSearch(candles, anchor, settings, controller.signal).then(
      (result) => {
        setError(null);
        setSearch({ key: searchKey, result });
      },
      (failure) => {
        if (controller.signal.aborted) return;
        setError(messageOf(failure));
        setSearch({ key: searchKey, result: null });
      },
    );
    return () => controller.abort();
  }, [candles, anchor, tooEarly, window, lookAhead, minSimilarity, history, searchKey]);

  let state: SearchState;
  if (tooEarly) state = { kind: "tooEarly" };
  else if (search?.key !== searchKey) state = { kind: "running" };
  else state = search.result ? { kind: "done", result: search.result } : { kind: "failed" };

  return {
    counts: currentCounts,
    timeframe,
    setTimeframe,
    candles,
    anchor,
    error,
    state,
    /** Changes whenever the result shown changes (it closes the open match and resets the summary). */
    resultKey: state.kind === "done" ? searchKey : state.kind,
    loading: symbol !== null && error === null && (currentCounts === null || (timeframe !== null && candles === null)),
  };
}

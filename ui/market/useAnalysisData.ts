// The analysis page's data: the pair's candle counts, the timeframe read, the
// main and higher series, the picked screenshot's moment and the analysis
// with its background pattern search.
import { useEffect, useMemo, useState } from "react";
import { getSetting } from "../journal/db";
import { parseLocalIso } from "../shell/chartTime";
import type { ScreenshotRecord } from "../timeline/api";
import { candleCounts, HIGHER_TIMEFRAME, loadCandles, type Candle, type CandleTimeframe } from "./api";
import { analyzeCandles, type CandleAnalysis } from "./levels";
import {
  ANALYSIS_MIN_ANCHOR,
  ANALYSIS_MIN_CANDLES,
  ANALYSIS_MIN_HIGHER,
  ANALYSIS_SEARCH,
  ANALYSIS_SEARCH_MIN_ANCHOR,
  analysisAnchor,
  analysisTimeframe,
  countsOf,
  lastIndexAtOrBefore,
  momentStatus,
  type CandleCounts,
  type ShotStatus,
} from "./pageData";
import type { PatternSearchResult } from "./patternSearch";
import { runPatternSearch } from "./searchDriver";

interface Series {
  key: string;
  main: Candle[];
  higher: Candle[] | null;
}

export type PatternState =
  | { kind: "running" }
  | { kind: "off" }
  | { kind: "none" }
  | { kind: "done"; result: PatternSearchResult };

export interface AnalysisData {
  loading: boolean;
  counts: CandleCounts | null;
  timeframe: CandleTimeframe | null;
  higherTimeframe: CandleTimeframe | null;
  candles: Candle[];
  status: ShotStatus;
  anchor: number;
  analysis: CandleAnalysis | null;
  patterns: PatternState;
}

const momentOf = (shot: ScreenshotRecord | null): number | null =>
  shot ? Math.floor(parseLocalIso(shot.chartTime).getTime() / 1000) : null;

export function useAnalysisData(
  symbol: string | null,
  pick: ScreenshotRecord | null,
  onFatal: (error: unknown) => void,
): AnalysisData & { usable: (tf: string) => boolean; setTimeframe: (tf: CandleTimeframe) => void } {
  const [counts, setCounts] = useState<{ symbol: string; counts: CandleCounts; timeframe: CandleTimeframe | null } | null>(null);
  const [timeframe, setTimeframe] = useState<CandleTimeframe | null>(null);
  const [series, setSeries] = useState<Series | null>(null);
  const [search, setSearch] = useState<{ tag: string; result: PatternSearchResult | null } | null>(null);

  useEffect(() => {
    setCounts(null);
    setTimeframe(null);
    if (!symbol) return;
    let live = true;
    Promise.all([candleCounts(symbol), getSetting("default_timeframe")]).then(
      ([rows, defaultTf]) => {
        if (!live) return;
        const found = countsOf(rows);
        const tf = analysisTimeframe(found, defaultTf);
        setCounts({ symbol, counts: found, timeframe: tf });
        setTimeframe(tf);
      },
      (error) => live && onFatal(error),
    );
    return () => {
      live = false;
    };
  }, [symbol, onFatal]);

  const currentCounts = counts && counts.symbol === symbol ? counts.counts : null;
  const higherTimeframe =
    timeframe && currentCounts && (currentCounts.get(HIGHER_TIMEFRAME[timeframe] ?? "") ?? 0) >= ANALYSIS_MIN_HIGHER
      ? HIGHER_TIMEFRAME[timeframe]
      : null;
  const seriesKey = symbol && timeframe ? `${symbol}|${timeframe}|${higherTimeframe ?? ""}` : null;

  useEffect(() => {
    if (!symbol || !timeframe || !seriesKey) return;
    let live = true;
    Promise.all([loadCandles(symbol, timeframe), higherTimeframe ? loadCandles(symbol, higherTimeframe) : null]).then(
      ([main, higher]) => live && setSeries({ key: seriesKey, main, higher }),
      (error) => live && onFatal(error),
    );
    return () => {
      live = false;
    };
  }, [symbol, timeframe, higherTimeframe, seriesKey, onFatal]);

  const current = series && series.key === seriesKey ? series : null;
  const candles = current?.main ?? EMPTY;
  const moment = momentOf(pick);
  const status = useMemo(
    () => (timeframe ? momentStatus(candles, timeframe, moment) : ({ kind: "ok" } as const)),
    [candles, timeframe, moment],
  );
  const anchor = analysisAnchor(candles, moment, status);

  const analysis = useMemo(() => {
    if (!current || anchor < ANALYSIS_MIN_ANCHOR) return null;
    const higher = current.higher
      ? { bars: current.higher, anchor: lastIndexAtOrBefore(current.higher, current.main[anchor].ts) }
      : null;
    return analyzeCandles(current.main, anchor, higher);
  }, [current, anchor]);

  const searchOff = status.kind === "partial";
  const searchable = current !== null && !searchOff && anchor >= ANALYSIS_SEARCH_MIN_ANCHOR;
  const searchTag = `${seriesKey}|${anchor}`;
  useEffect(() => {
    if (!searchable || !current) return;
    const controller = new AbortController();
    runPatternSearch(current.main, anchor, ANALYSIS_SEARCH, controller.signal).then(
      (result) => setSearch({ tag: searchTag, result }),
      () => !controller.signal.aborted && setSearch({ tag: searchTag, result: null }),
    );
    return () => controller.abort();
  }, [searchable, current, anchor, searchTag]);

  let patterns: PatternState;
  if (searchOff) patterns = { kind: "off" };
  else if (!searchable) patterns = { kind: "none" };
  else if (search?.tag !== searchTag) patterns = { kind: "running" };
  else patterns = search.result ? { kind: "done", result: search.result } : { kind: "none" };

  return {
    loading: symbol !== null && (currentCounts === null || (timeframe !== null && current === null)),
    counts: currentCounts,
    timeframe,
    higherTimeframe,
    candles,
    status,
    anchor,
    analysis,
    patterns,
    usable: (tf) => (currentCounts?.get(tf) ?? 0) >= ANALYSIS_MIN_CANDLES,
    setTimeframe,
  };
}

const EMPTY: Candle[] = [];

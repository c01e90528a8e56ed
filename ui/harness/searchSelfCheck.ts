// Runs the similar-pattern search through its module worker in the host's web
// view: a search that is cancelled part-way, then one that must answer exactly
// what the search gives on the page thread. The window test reads the report line.
import { patternSearch, type PatternSearchSettings } from "../market/patternSearch";
import { runPatternSearch } from "../market/searchDriver";
import { randomWalk } from "../market/testCandles";

export async function runSearchSelfCheck(): Promise<void> {
  try {
    const candles = randomWalk(20000, 17);
    const anchor = candles.length - 1;
    const settings: PatternSearchSettings = { window: 30, lookAhead: 12, minSimilarity: 0.6, since: null };
    const stale = new AbortController();
    const dropped = runPatternSearch(candles, anchor, { ...settings, minSimilarity: 0.5 }, stale.signal).then(
      () => "answered",
      (error: Error) => error.name,
    );
    stale.abort();
    const started = performance.now();
    const result = await runPatternSearch(candles, anchor, settings);
    const ms = Math.round(performance.now() - started);
    const expected = patternSearch(candles, anchor, settings);
    const same =
      result.windowsSearched === expected.windowsSearched &&
      JSON.stringify(result.matches) === JSON.stringify(expected.matches);
    const report = { matches: result.matches.length, windows: result.windowsSearched, ms, cancelled: await dropped };
    if (!same) throw new Error(`the worker's matches differ from the page's (${JSON.stringify(report)})`);
    if (report.cancelled !== "AbortError") throw new Error(`the cancelled search ${report.cancelled}`);
    if (result.matches.length === 0) throw new Error("no matches to compare");
    console.log(`SEARCH SELF-CHECK OK ${JSON.stringify(report)}`);
  } catch (error) {
    console.log(`SEARCH SELF-CHECK FAILED ${error instanceof Error ? error.message : String(error)}`);
  }
}

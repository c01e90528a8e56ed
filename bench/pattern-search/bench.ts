// Runs in Chromium (see run.mjs): `benchSeries` makes the seeded candles, then
// each call of `benchRow` times the search through the page driver and its
// module worker beside the step-by-step version on the main thread. The
// first call of a list also notes the longest task of the page's thread,
// beside packing the same list in one task.
import type { Candle } from "../../ui/market/timeframes";
import { packCandles, type PatternSearchResult, type PatternSearchSettings } from "../../ui/market/patternSearch";
import { patternSearchReference } from "../../ui/market/patternSearchReference";
import { runPatternSearch } from "../../ui/market/searchDriver";
import { seededCandles } from "./seededCandles";

export interface BenchRow {
  n: number;
  window: number;
  minSimilarity: number;
  matches: number;
  firstMs: number;
  firstLongestTaskMs: number;
  oneTaskPackMs: number;
  repeatMs: number;
  afterChangesMs: number;
  plainMs: number;
  checksum: string;
  plainChecksum: string;
}

declare global {
  interface Window {
    benchSeries: (n: number) => void;
    benchRow: (window: number, minSimilarity: number) => Promise<BenchRow>;
  }
}

const LOOK_AHEAD = 12;
const CLICK_GAP_MS = 40;

/** Match ends and similarities, in order: equal only when the matches are. */
function checksum(result: PatternSearchResult): string {
  let ends = 0;
  let similarity = 0;
  result.matches.forEach((m, i) => {
    ends = (ends * 31 + m.end * (i + 1)) % 1_000_000_007;
    similarity += m.similarity * (i + 1);
  });
  return `${result.matches.length}:${ends}:${similarity.toFixed(9)}`;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Rows as the SQL plug-in hands them to the page: objects parsed from JSON text. */
const asQueried = (candles: readonly Candle[]): Candle[] => JSON.parse(JSON.stringify(candles));

/**
 * Runs `work` and answers the longest task the page's thread ran meanwhile,
 * from the browser's long-task entries (tasks of 50 ms and more; 0 when none).
 */
async function withLongestTask<T>(work: () => Promise<T>): Promise<[T, number]> {
  let longest = 0;
  const note = (entries: PerformanceEntryList) => {
    for (const entry of entries) longest = Math.max(longest, entry.duration);
  };
  const observer = new PerformanceObserver((list) => note(list.getEntries()));
  observer.observe({ type: "longtask" });
  const value = await work();
  // The task that settled the call is over once a macrotask has run after it.
  await wait(0);
  note(observer.takeRecords());
  observer.disconnect();
  return [value, longest];
}

/** Three quick changes of the settings; answers the time from the last change to its result. */
async function afterThreeChanges(candles: readonly Candle[], anchor: number, settings: PatternSearchSettings): Promise<number> {
  const steps: PatternSearchSettings[] = [
    { ...settings, lookAhead: 24 },
    { ...settings, lookAhead: 6 },
    { ...settings, minSimilarity: Math.max(0, settings.minSimilarity - 0.05) },
    settings,
  ];
  let controller: AbortController | null = null;
  let last: Promise<PatternSearchResult> | null = null;
  let changedAt = 0;
  for (const [i, step] of steps.entries()) {
    controller?.abort();
    controller = new AbortController();
    changedAt = performance.now();
    const call = runPatternSearch(candles, anchor, step, controller.signal);
    call.catch(() => undefined);
    last = call;
    if (i < steps.length - 1) await wait(CLICK_GAP_MS);
  }
  await last;
  return performance.now() - changedAt;
}

// The candles of the size asked for last, as the SQL plug-in hands rows to the page.
let candles: Candle[] = [];

window.benchSeries = (n) => {
  candles = asQueried(seededCandles(n));
};

window.benchRow = async (w, minSimilarity) => {
  const n = candles.length;
  const anchor = n - 1;
  const settings: PatternSearchSettings = { window: w, lookAhead: LOOK_AHEAD, minSimilarity, since: null };
  // A fresh list: the first call packs and sends the candles.
  const list = candles.slice();
  let t = performance.now();
  const [fast, firstLongestTaskMs] = await withLongestTask(() => runPatternSearch(list, anchor, settings));
  const firstMs = performance.now() - t;
  // The straightforward road: the whole list packed in one task of the page.
  const copy = candles.slice();
  t = performance.now();
  packCandles(copy);
  const oneTaskPackMs = performance.now() - t;
  t = performance.now();
  await runPatternSearch(list, anchor, settings);
  const repeatMs = performance.now() - t;
  const afterChangesMs = await afterThreeChanges(list, anchor, settings);
  t = performance.now();
  const plain = patternSearchReference(candles, anchor, settings);
  const plainMs = performance.now() - t;
  return {
    n,
    window: w,
    minSimilarity,
    matches: fast.matches.length,
    firstMs,
    firstLongestTaskMs,
    oneTaskPackMs,
    repeatMs,
    afterChangesMs,
    plainMs,
    checksum: checksum(fast),
    plainChecksum: checksum(plain),
  };
};

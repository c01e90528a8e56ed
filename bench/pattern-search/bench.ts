// Runs in Chromium (see run.mjs): the search through the page driver and its
// module worker, beside the step-by-step version on the main thread, over
// seeded candles of three sizes.
import type { Candle } from "../../ui/market/timeframes";
import type { PatternSearchResult, PatternSearchSettings } from "../../ui/market/patternSearch";
import { patternSearchReference } from "../../ui/market/patternSearchReference";
import { runPatternSearch } from "../../ui/market/searchDriver";
import { seededCandles } from "./seededCandles";

export interface BenchRow {
  n: number;
  window: number;
  minSimilarity: number;
  matches: number;
  firstMs: number;
  repeatMs: number;
  afterChangesMs: number;
  plainMs: number;
  checksum: string;
  plainChecksum: string;
}

declare global {
  interface Window {
    benchRows: BenchRow[];
    benchDone: boolean;
    benchError?: string;
  }
}

const params = new URLSearchParams(location.search);
const SIZES = (params.get("sizes") ?? "125000,500000,1500000").split(",").map(Number);
const WINDOWS = [20, 30, 50];
const SIMILARITIES = [0.7, 0.8, 0.9];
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

function log(text: string): void {
  console.log(text);
  document.getElementById("log")!.textContent += `${text}\n`;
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

async function main(): Promise<void> {
  window.benchRows = [];
  for (const n of SIZES) {
    const candles = seededCandles(n);
    const anchor = n - 1;
    for (const w of WINDOWS) {
      for (const minSimilarity of SIMILARITIES) {
        const settings: PatternSearchSettings = { window: w, lookAhead: LOOK_AHEAD, minSimilarity, since: null };
        // A fresh list each time: the first call packs and sends the candles.
        const list = candles.slice();
        let t = performance.now();
        const fast = await runPatternSearch(list, anchor, settings);
        const firstMs = performance.now() - t;
        t = performance.now();
        await runPatternSearch(list, anchor, settings);
        const repeatMs = performance.now() - t;
        const afterChangesMs = await afterThreeChanges(list, anchor, settings);
        t = performance.now();
        const plain = patternSearchReference(candles, anchor, settings);
        const plainMs = performance.now() - t;
        const row: BenchRow = {
          n,
          window: w,
          minSimilarity,
          matches: fast.matches.length,
          firstMs,
          repeatMs,
          afterChangesMs,
          plainMs,
          checksum: checksum(fast),
          plainChecksum: checksum(plain),
        };
        window.benchRows.push(row);
        log(JSON.stringify(row));
      }
    }
  }
}

main().then(
  () => (window.benchDone = true),
  (error: unknown) => {
    window.benchError = String(error instanceof Error ? error.stack : error);
    window.benchDone = true;
  },
);

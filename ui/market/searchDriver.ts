// The page's side of the search worker: one worker for the run, created on
// first use; the candles cross only when the page passes a different list.
import type { Candle } from "./timeframes";
import { packCandles, type PatternSearchResult, type PatternSearchSettings } from "./patternSearch";
import type { SearchReply, SearchRequest } from "./searchHost";

/** The part of a Worker the driver uses (tests hand in their own). */
export interface SearchWorker {
  postMessage(message: SearchRequest, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<SearchReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

interface Pending {
  resolve: (result: PatternSearchResult) => void;
  reject: (error: Error) => void;
}

const abortError = () => new DOMException("The search was cancelled.", "AbortError");

export type RunPatternSearch = (
  candles: readonly Candle[],
  anchor: number,
  settings: PatternSearchSettings,
  signal?: AbortSignal,
) => Promise<PatternSearchResult>;

export function createSearchDriver(makeWorker: () => SearchWorker): RunPatternSearch {
  let worker: SearchWorker | null = null;
  let nextId = 1;
  const pending = new Map<number, Pending>();
  let lastSent: readonly Candle[] | null = null;

  function fail(message: string): void {
    const calls = [...pending.values()];
    pending.clear();
    worker?.terminate();
    worker = null;
    lastSent = null;
    for (const call of calls) call.reject(new Error(message));
  }

  function started(): SearchWorker {
    if (worker) return worker;
    const created = makeWorker();
    created.onmessage = ({ data }) => {
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if ("result" in data) call.resolve(data.result);
      else call.reject(new Error(data.error));
    };
    created.onerror = (event) => {
      event.preventDefault?.();
      fail(event.message || "The pattern search stopped unexpectedly.");
    };
    created.onmessageerror = () => fail("The pattern search could not read a message.");
    worker = created;
    return created;
  }

  return (candles, anchor, settings, signal) => {
    if (signal?.aborted) return Promise.reject(abortError());
    const target = started();
    const id = nextId++;
    const request: SearchRequest = { id, anchor, settings };
    let transfer: Transferable[] = [];
    if (candles !== lastSent) {
      const bars = packCandles(candles);
      request.bars = bars;
      transfer = [bars.ts.buffer, bars.open.buffer, bars.high.buffer, bars.low.buffer, bars.close.buffer];
      lastSent = candles;
    }
    return new Promise<PatternSearchResult>((resolve, reject) => {
      pending.set(id, { resolve, reject });
      signal?.addEventListener(
        "abort",
        () => {
          if (!pending.delete(id)) return;
          worker?.postMessage({ id, cancel: true });
          reject(abortError());
        },
        { once: true },
      );
      target.postMessage(request, transfer);
    });
  };
}

/** Searches `candles` in the background; an aborted call is dropped, also mid-search. */
export const runPatternSearch: RunPatternSearch = createSearchDriver(
  () => new Worker(new URL("./search.worker.ts", import.meta.url), { type: "module" }) as unknown as SearchWorker,
);

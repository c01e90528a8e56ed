// The page's side of the search worker: one worker for the run, created on
// first use; the candles cross only when the page passes a different list.
// A new list is packed into columns a few milliseconds at a time and handed
// over (not copied), so that even a long series never holds the page.
import type { Candle } from "./timeframes";
import { emptyColumns, packRows, type PatternSearchResult, type PatternSearchSettings, type SeriesColumns } from "./patternSearch";
import { messageTurn, type SearchReply, type SearchRequest } from "./searchHost";

/** The part of a Worker the driver uses (tests hand in their own). */
export interface SearchWorker {
  postMessage(message: SearchRequest, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<SearchReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

/** How the packing gives the page its turn back, and the clock that says when (tests hand in their own). */
export interface PackTiming {
  pause: () => Promise<void>;
  now: () => number;
}

interface Pending {
  resolve: (result: PatternSearchResult) => void;
  reject: (error: Error) => void;
  posted: boolean;
}

interface Call {
  id: number;
  candles: readonly Candle[];
  anchor: number;
  settings: PatternSearchSettings;
}

// Longest stretch of packing between two turns of the page, and how many rows go between looks at the clock.
const PACK_TURN_MS = 8;
const PACK_ROWS = 4096;

const abortError = () => new DOMException("The search was cancelled.", "AbortError");

const buffersOf = (columns: SeriesColumns): Transferable[] => [
  columns.ts.buffer,
  columns.open.buffer,
  columns.high.buffer,
  columns.low.buffer,
  columns.close.buffer,
];

/** The candles as columns, packed in turns; null as soon as `wanted` says nobody waits for them any more. */
async function packInTurns(
  candles: readonly Candle[],
  timing: PackTiming,
  wanted: () => boolean,
): Promise<SeriesColumns | null> {
  const n = candles.length;
  const columns = emptyColumns(n);
  let turnStart = timing.now();
  for (let from = 0; from < n; from += PACK_ROWS) {
    packRows(candles, columns, from, Math.min(n, from + PACK_ROWS));
    if (from + PACK_ROWS < n && timing.now() - turnStart >= PACK_TURN_MS) {
      await timing.pause();
      if (!wanted()) return null;
      turnStart = timing.now();
    }
  }
  return columns;
}

export type RunPatternSearch = (
  candles: readonly Candle[],
  anchor: number,
  settings: PatternSearchSettings,
  signal?: AbortSignal,
) => Promise<PatternSearchResult>;

export function createSearchDriver(makeWorker: () => SearchWorker, timing?: PackTiming): RunPatternSearch {
  let worker: SearchWorker | null = null;
  let nextId = 1;
  const pending = new Map<number, Pending>();
  // Calls not posted yet, in call order, and the list whose columns the worker holds.
  const queue: Call[] = [];
  let delivered: readonly Candle[] | null = null;
  let pumping = false;

  function fail(message: string): void {
    const calls = [...pending.values()];
    pending.clear();
    worker?.terminate();
    worker = null;
    delivered = null;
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

  const waitedFor = (candles: readonly Candle[]) => () => queue.some((call) => call.candles === candles && pending.has(call.id));

  function rejectWaiting(candles: readonly Candle[], error: unknown): void {
    for (const call of queue.filter((c) => c.candles === candles)) {
      const waiting = pending.get(call.id);
      pending.delete(call.id);
      waiting?.reject(error instanceof Error ? error : new Error(String(error)));
    }
  }

  // Posts the queued calls in order. A call whose list the worker already
  // holds goes at once (within the caller's turn); one with a new list waits
  // for its columns, and the calls after it wait behind it.
  async function pump(): Promise<void> {
    if (pumping) return;
    pumping = true;
    // Columns packed for the call at the head, handed over when it is still waiting.
    let packed = null as { candles: readonly Candle[]; columns: SeriesColumns } | null;
    try {
      while (queue.length > 0) {
        const call = queue[0];
        const waiting = pending.get(call.id);
        if (!waiting) {
          queue.shift();
          continue;
        }
        const request: SearchRequest = { id: call.id, anchor: call.anchor, settings: call.settings };
        if (call.candles !== delivered) {
          if (packed?.candles !== call.candles) {
            try {
              timing ??= { pause: messageTurn(), now: () => performance.now() };
              const columns = await packInTurns(call.candles, timing, waitedFor(call.candles));
              if (columns) packed = { candles: call.candles, columns };
            } catch (error) {
              rejectWaiting(call.candles, error);
            }
            // The head may have been cancelled meanwhile: look again.
            continue;
          }
          request.bars = packed.columns;
          delivered = call.candles;
          packed = null;
        }
        queue.shift();
        waiting.posted = true;
        started().postMessage(request, request.bars ? buffersOf(request.bars) : []);
      }
    } finally {
      pumping = false;
    }
  }

  return (candles, anchor, settings, signal) => {
    if (signal?.aborted) return Promise.reject(abortError());
    started();
    const id = nextId++;
    const result = new Promise<PatternSearchResult>((resolve, reject) => {
      pending.set(id, { resolve, reject, posted: false });
      signal?.addEventListener(
        "abort",
        () => {
          const call = pending.get(id);
          if (!call) return;
          pending.delete(id);
          if (call.posted) worker?.postMessage({ id, cancel: true });
          reject(abortError());
        },
        { once: true },
      );
    });
    queue.push({ id, candles, anchor, settings });
    void pump();
    return result;
  };
}

/** Searches `candles` in the background; an aborted call is dropped, also mid-search. */
export const runPatternSearch: RunPatternSearch = createSearchDriver(
  () => new Worker(new URL("./search.worker.ts", import.meta.url), { type: "module" }) as unknown as SearchWorker,
);

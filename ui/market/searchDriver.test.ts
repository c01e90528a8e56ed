import { describe, expect, it } from "vitest";
import type { Candle } from "./timeframes";
import { INVALID_SEARCH, patternSearch, type PatternSearchResult, type PatternSearchSettings } from "./patternSearch";
import { createSearchDriver, type PackTiming, type SearchWorker } from "./searchDriver";
import { createSearchHost, type SearchReply, type SearchRequest } from "./searchHost";
import { randomWalk } from "./testCandles";

const SETTINGS: PatternSearchSettings = { window: 30, lookAhead: 12, minSimilarity: 0.6, since: null };
const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A clock that moves 10 ms per look, so a host pauses after every chunk. */
function fastClock() {
  let t = 0;
  return () => (t += 10);
}

/** Packing that takes its turns on timers; with `fastClock` it pauses after every slice. */
function packTiming(now: () => number = () => 0): PackTiming & { pauses: () => number } {
  let pauses = 0;
  return {
    pause: () => {
      pauses += 1;
      return turn();
    },
    now,
    pauses: () => pauses,
  };
}

interface WorkerRecord {
  sent: SearchRequest[];
  transferred: Transferable[][];
  replies: SearchReply[];
  crash: (message: string) => void;
  terminated: boolean;
}

/** An in-process worker: the driver on one side, the real host on the other, messages a turn apart. */
function fakeWorkers(clock?: () => number) {
  const created: WorkerRecord[] = [];
  const make = (): SearchWorker => {
    const record: WorkerRecord = { sent: [], transferred: [], replies: [], crash: () => {}, terminated: false };
    const worker: SearchWorker = {
      onmessage: null,
      onerror: null,
      onmessageerror: null,
      postMessage(message, transfer = []) {
        record.sent.push(message);
        record.transferred.push(transfer);
        setTimeout(() => !record.terminated && host.receive(message), 0);
      },
      terminate() {
        record.terminated = true;
      },
    };
    const host = createSearchHost(
      (reply) => {
        record.replies.push(reply);
        setTimeout(() => !record.terminated && worker.onmessage?.({ data: reply } as MessageEvent<SearchReply>), 0);
      },
      turn,
      clock,
    );
    record.crash = (message) => worker.onerror?.({ message, preventDefault() {} } as ErrorEvent);
    created.push(record);
    return worker;
  };
  return { created, make };
}

const withBars = (sent: SearchRequest[]) => sent.map((m) => "bars" in m && m.bars !== undefined);
const barsOf = (message: SearchRequest) => ("bars" in message ? message.bars : undefined);
const withoutMs = ({ ms: _, ...rest }: PatternSearchResult) => rest;

describe("runPatternSearch driver", () => {
  const candles = randomWalk(800, 2);

  it("sends the candles only when the list changes, and answers like the search itself", async () => {
    const { created, make } = fakeWorkers();
    const run = createSearchDriver(make, packTiming());
    const first = await run(candles, 799, SETTINGS);
    await run(candles, 700, SETTINGS);
    await run([...candles], 799, SETTINGS);
    expect(created).toHaveLength(1);
    expect(withBars(created[0].sent)).toEqual([true, false, true]);
    expect(withoutMs(first)).toEqual(withoutMs(patternSearch(candles, 799, SETTINGS)));
  });

  it("rejects with the worker's error text", async () => {
    const run = createSearchDriver(fakeWorkers().make, packTiming());
    await expect(run(candles, 10, SETTINGS)).rejects.toThrow(INVALID_SEARCH);
  });

  it("rejects every pending call when the worker fails, then starts a new worker with the candles", async () => {
    const { created, make } = fakeWorkers();
    const run = createSearchDriver(make, packTiming());
    const a = run(candles, 799, SETTINGS);
    const b = run(candles, 700, SETTINGS);
    created[0].crash("Out of memory");
    await expect(a).rejects.toThrow("Out of memory");
    await expect(b).rejects.toThrow("Out of memory");
    expect(created[0].terminated).toBe(true);

    await run(candles, 799, SETTINGS);
    expect(created).toHaveLength(2);
    expect(withBars(created[1].sent)).toEqual([true]);
  });

  it("drops superseded searches, the running one too, and answers only the newest", async () => {
    const long = randomWalk(60000, 4);
    const { created, make } = fakeWorkers(fastClock());
    const run = createSearchDriver(make, packTiming());
    const outcomes: string[] = [];
    const calls = [0.6, 0.65, 0.7, 0.75].map((minSimilarity, i) => {
      const controller = new AbortController();
      const call = run(long, 59999, { ...SETTINGS, minSimilarity }, controller.signal).then(
        () => outcomes.push(`done ${i}`),
        (error: Error) => outcomes.push(`${error.name} ${i}`),
      );
      return { controller, call };
    });
    // The first search is under way when the changes come in.
    await turn();
    await turn();
    for (const { controller } of calls.slice(0, 3)) controller.abort();
    await Promise.all(calls.map((c) => c.call));
    expect(outcomes).toEqual(["AbortError 0", "AbortError 1", "AbortError 2", "done 3"]);
    expect(created[0].replies.map((r) => r.id)).toEqual([4]);
  });

  describe("a new list packed in turns", () => {
    const long = randomWalk(60000, 5);
    const settled = (call: Promise<unknown>) => call.then(() => "done", (error: Error) => error.name);

    it("sends it once, handed over, to the calls still waiting when it is ready, and answers like the search itself", async () => {
      const { created, make } = fakeWorkers();
      const timing = packTiming(fastClock());
      const run = createSearchDriver(make, timing);
      const controller = new AbortController();
      const first = settled(run(long, 59999, SETTINGS, controller.signal));
      await turn();
      await turn();
      // A setting changes while the candles are still being packed.
      controller.abort();
      const second = run(long, 59999, { ...SETTINGS, minSimilarity: 0.65 });
      const third = run(long, 40000, SETTINGS);
      expect(created[0].sent).toEqual([]);
      expect(await first).toBe("AbortError");
      expect(withoutMs(await second)).toEqual(withoutMs(patternSearch(long, 59999, { ...SETTINGS, minSimilarity: 0.65 })));
      expect(withoutMs(await third)).toEqual(withoutMs(patternSearch(long, 40000, SETTINGS)));
      expect(timing.pauses()).toBeGreaterThan(10);
      expect(created[0].sent.map((m) => m.id)).toEqual([2, 3]);
      expect(withBars(created[0].sent)).toEqual([true, false]);
      const bars = barsOf(created[0].sent[0])!;
      expect(created[0].transferred[0]).toEqual([bars.ts.buffer, bars.open.buffer, bars.high.buffer, bars.low.buffer, bars.close.buffer]);
    });

    it("stops packing a list nobody waits for, and packs the next one", async () => {
      const { created, make } = fakeWorkers();
      const timing = packTiming(fastClock());
      const run = createSearchDriver(make, timing);
      const controller = new AbortController();
      const stale = settled(run(long, 59999, SETTINGS, controller.signal));
      await turn();
      controller.abort();
      const other = randomWalk(5000, 6);
      const fresh = await run(other, 4999, SETTINGS);
      expect(await stale).toBe("AbortError");
      expect(withoutMs(fresh)).toEqual(withoutMs(patternSearch(other, 4999, SETTINGS)));
      expect(created[0].sent.map((m) => barsOf(m)?.close.length)).toEqual([5000]);
      // The old list (15 slices) stops at its next turn; the new one takes two slices, one turn.
      expect(timing.pauses()).toBeLessThanOrEqual(3);
    });

    it("after a worker crash mid-packing, packs and sends the list again to a new worker", async () => {
      const { created, make } = fakeWorkers();
      const run = createSearchDriver(make, packTiming(fastClock()));
      const lost = settled(run(long, 59999, SETTINGS));
      await turn();
      created[0].crash("Out of memory");
      expect(await lost).toBe("Error");
      const again = await run(long, 59999, SETTINGS);
      expect(created[0].sent).toEqual([]);
      expect(withBars(created[1].sent)).toEqual([true]);
      expect(withoutMs(again)).toEqual(withoutMs(patternSearch(long, 59999, SETTINGS)));
    });

    it("rejects the calls of a list that cannot be packed, and goes on with the next", async () => {
      const run = createSearchDriver(fakeWorkers().make, packTiming());
      const broken = [...candles.slice(0, 10), undefined, ...candles.slice(11)] as unknown as Candle[];
      await expect(run(broken, 799, SETTINGS)).rejects.toThrow(TypeError);
      expect((await run(candles, 799, SETTINGS)).anchor).toBe(799);
    });
  });

  it("does not post a call whose signal is already aborted", async () => {
    const { created, make } = fakeWorkers();
    const run = createSearchDriver(make, packTiming());
    const controller = new AbortController();
    controller.abort();
    await expect(run(candles, 799, SETTINGS, controller.signal)).rejects.toMatchObject({ name: "AbortError" });
    expect(created[0]?.sent ?? []).toEqual([]);
  });
});

describe("search host", () => {
  const series = (candles: Candle[]) => ({
    ts: Float64Array.from(candles, (c) => c.ts),
    open: Float64Array.from(candles, (c) => c.open),
    high: Float64Array.from(candles, (c) => c.high),
    low: Float64Array.from(candles, (c) => c.low),
    close: Float64Array.from(candles, (c) => c.close),
  });

  it("keeps the candles of a cancelled message for the messages after it", async () => {
    const replies: SearchReply[] = [];
    const host = createSearchHost((reply) => replies.push(reply), turn, fastClock());
    const older = randomWalk(60000, 8);
    const newer = randomWalk(500, 9);
    host.receive({ id: 1, anchor: 59999, settings: SETTINGS, bars: series(older) });
    // While 1 runs: 2 brings new candles and is cancelled before its turn; 3 searches them.
    host.receive({ id: 2, anchor: 400, settings: SETTINGS, bars: series(newer) });
    host.receive({ id: 2, cancel: true });
    host.receive({ id: 3, anchor: 499, settings: SETTINGS });
    while (replies.length < 2) await turn();
    expect(replies.map((r) => r.id)).toEqual([1, 3]);
    const last = replies[1];
    expect("result" in last && last.result.matches).toEqual(patternSearch(newer, 499, SETTINGS).matches);
  });

  it("answers a search without candles with an error", async () => {
    const replies: SearchReply[] = [];
    createSearchHost((reply) => replies.push(reply), turn).receive({ id: 7, anchor: 40, settings: SETTINGS });
    await turn();
    expect(replies).toEqual([{ id: 7, error: "No candles were sent to the search." }]);
  });
});

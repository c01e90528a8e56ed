import { describe, expect, it } from "vitest";
import type { Candle } from "./timeframes";
import { INVALID_SEARCH, patternSearch, type PatternSearchSettings } from "./patternSearch";
import { createSearchDriver, type SearchWorker } from "./searchDriver";
import { createSearchHost, type SearchReply, type SearchRequest } from "./searchHost";
import { randomWalk } from "./testCandles";

const SETTINGS: PatternSearchSettings = { window: 30, lookAhead: 12, minSimilarity: 0.6, since: null };
const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A clock that moves 10 ms per look, so a host pauses after every chunk. */
function fastClock() {
  let t = 0;
  return () => (t += 10);
}

/** An in-process worker: the driver on one side, the real host on the other, messages a turn apart. */
function fakeWorkers(clock?: () => number) {
  const created: Array<{ sent: SearchRequest[]; replies: SearchReply[]; crash: (message: string) => void; terminated: boolean }> = [];
  const make = (): SearchWorker => {
    const record = { sent: [] as SearchRequest[], replies: [] as SearchReply[], crash: (_: string) => {}, terminated: false };
    const worker: SearchWorker = {
      onmessage: null,
      onerror: null,
      onmessageerror: null,
      postMessage(message) {
        record.sent.push(message);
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

describe("runPatternSearch driver", () => {
  const candles = randomWalk(800, 2);

  it("sends the candles only when the list changes, and answers like the search itself", async () => {
    const { created, make } = fakeWorkers();
    const run = createSearchDriver(make);
    const first = await run(candles, 799, SETTINGS);
    await run(candles, 700, SETTINGS);
    await run([...candles], 799, SETTINGS);
    expect(created).toHaveLength(1);
    expect(withBars(created[0].sent)).toEqual([true, false, true]);
    const { ms: _a, ...expected } = patternSearch(candles, 799, SETTINGS);
    const { ms: _b, ...actual } = first;
    expect(actual).toEqual(expected);
  });

  it("rejects with the worker's error text", async () => {
    const run = createSearchDriver(fakeWorkers().make);
    await expect(run(candles, 10, SETTINGS)).rejects.toThrow(INVALID_SEARCH);
  });

  it("rejects every pending call when the worker fails, then starts a new worker with the candles", async () => {
    const { created, make } = fakeWorkers();
    const run = createSearchDriver(make);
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
    const run = createSearchDriver(make);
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

  it("does not post a call whose signal is already aborted", async () => {
    const { created, make } = fakeWorkers();
    const run = createSearchDriver(make);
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

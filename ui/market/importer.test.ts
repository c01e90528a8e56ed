// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import { barTimes } from "../../e2e/support/mt5-files.mjs";

type Statement = { sql: string; values?: unknown[] };
const calls: { command: string; args: Record<string, unknown> }[] = [];
let failTransaction: number | null = null;
// Set by a test to hold a commit back until it lets go.
let holdTransaction: ((index: number) => Promise<void>) | null = null;
let stored: { symbol: string; timeframe: string; ts: number[] }[] = [];
// The native side's refusal of a command (another page's work, a changed journal), by call.
let refuse: ((command: string, index: number) => unknown) | null = null;
let leases = 0;

vi.mock("../shell/bridge", async () => {
  const { JsonArgs } = await import("../shell/jsonArgs");
  const invoke = async (command: string, sent: Record<string, unknown> | InstanceType<typeof JsonArgs>) => {
    // Batches may come already written as JSON.
    const text = sent instanceof JsonArgs ? (typeof sent.body === "string" ? sent.body : await sent.body.text()) : null;
    const args = text === null ? (sent as Record<string, unknown>) : (JSON.parse(text) as Record<string, unknown>);
    calls.push({ command, args });
    if (command === "plugin:sql|load") return "sqlite:fernquill.db";
    if (command === "plugin:sql|execute") return [1, 0];
    const refusal = refuse?.(command, calls.filter((call) => call.command === command).length - 1);
    if (refusal) throw refusal;
    if (command === "candle_job_begin") return { lease: `lease-${++leases}` };
    if (command === "candle_job_end" || command === "candle_job_renew") return null;
    if (command === "db_transaction") {
      const index = calls.filter((call) => call.command === "db_transaction").length - 1;
      await holdTransaction?.(index);
      if (index === failTransaction) throw "error returned from database: (code: 5) database is locked";
      const ids = (args.statements as Statement[]).map(() => 0);
      const stretch = args.candleSeries as { symbol: string; timeframe: string; from: number; to: number } | undefined;
      if (!stretch) return ids;
      // As the native side counts: the series' candles in the stretch after the upserts, less those before.
      let series = stored.find((s) => s.symbol === stretch.symbol && s.timeframe === stretch.timeframe);
      if (!series) stored.push((series = { symbol: stretch.symbol, timeframe: stretch.timeframe, ts: [] }));
      const times = new Set(series.ts);
      const inStretch = () => [...times].filter((ts) => ts >= stretch.from && ts <= stretch.to).length;
      const before = inStretch();
      for (const statement of args.statements as Statement[])
        for (let k = 2; k < statement.values!.length; k += 8) times.add(statement.values![k] as number);
      series.ts = [...times].sort((a, b) => a - b);
      return { added: inStretch() - before, ids };
    }
    const query = String(args.query);
    const values = args.values as unknown[];
    if (query.includes("COUNT(*)")) {
      return stored.map((s) => ({ symbol: s.symbol, timeframe: s.timeframe, count: s.ts.length, first: s.ts[0], last: s.ts.at(-1), last_import: null }));
    }
    if (query.startsWith("SELECT group_concat(ts)")) {
      const series = stored.find((s) => s.symbol === values[0] && s.timeframe === values[1]);
      const times = (series?.ts ?? []).filter((ts) => ts >= Number(values[2]) && ts <= Number(values[3]));
      return [{ list: times.length > 0 ? times.join(",") : null }];
    }
    if (query.startsWith("SELECT ts, open")) return [];
    throw `unexpected select ${query}`;
  };
  return { invoke: vi.fn(invoke) };
});

const api = await import("./api");
const importer = await import("./importer");
const { brokerTimeToUtc } = await import("./zones");
const { candleWork, CandleWorkBusy, CandleWorkStale } = await import("./candleWork");
const { failureText } = await import("./marketText");

const transactions = () =>
  calls.filter((call) => call.command === "db_transaction").map((call) => call.args.statements as Statement[]);
const executes = () => calls.filter((call) => call.command === "plugin:sql|execute").map((call) => call.args.query);
const candles = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ ts: 1_700_000_000 + i * 300, open: 1, high: 2, low: 0.5, close: 1.5, tickVolume: i % 2 ? null : 7 }));

beforeEach(() => {
  calls.length = 0;
  failTransaction = null;
  holdTransaction = null;
  stored = [];
  refuse = null;
  leases = 0;
});
const commandsOf = (command: string) => calls.filter((call) => call.command === command).map((call) => call.args);

describe("importCandles", () => {
  it("upserts 400 rows to a statement, ten statements to a commit, then records the import", async () => {
    const progress: number[] = [];
    await importer.importCandles("XAUUSD", "M5", "us-dst", candles(4401), "XAUUSD_M5.csv", (p) => progress.push(p));
    const batches = transactions();
    expect(batches.map((batch) => batch.map((s) => s.values!.length / 8))).toEqual([Array(10).fill(400), [400, 1]]);
    const first = batches[0][0];
    expect(first.sql.startsWith("INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ($1, $2, $3, $4, $5, $6, $7, $8), ($9,")).toBe(true);
    expect(first.sql).toContain("($3193, $3194, $3195, $3196, $3197, $3198, $3199, $3200) ON CONFLICT (symbol, timeframe, ts) DO UPDATE SET open = excluded.open");
    expect(first.values!.slice(0, 16)).toEqual(["XAUUSD", "M5", 1_700_000_000, 1, 2, 0.5, 1.5, 7, "XAUUSD", "M5", 1_700_000_300, 1, 2, 0.5, 1.5, null]);
    expect(progress).toHaveLength(12);
    expect(progress.at(-1)).toBe(1);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
    const record = calls.find((call) => call.command === "plugin:sql|execute")!;
    expect(record.args.query).toBe("INSERT INTO candle_imports (symbol, timeframe, file_name, rows, added) VALUES ($1, $2, $3, $4, $5)");
    expect(record.args.values).toEqual(["XAUUSD", "M5", "XAUUSD_M5.csv", 4401, 4401]);
    // Every commit under the lease of one job, on the zone its candles were timed on, ended once done.
    expect(commandsOf("candle_job_begin")).toEqual([{ kind: "import", zone: "us-dst", holder: expect.stringMatching(/^[0-9a-f]{32}$/) }]);
    expect(commandsOf("db_transaction").map((args) => args.candleJob)).toEqual(["lease-1", "lease-1"]);
    expect(commandsOf("candle_job_end")).toEqual([{ lease: "lease-1" }]);
    // Each commit names the stretch of the series it writes, from its first candle to its last.
    const ts = (i: number) => 1_700_000_000 + i * 300;
    expect(commandsOf("db_transaction").map((args) => args.candleSeries)).toEqual([
      { symbol: "XAUUSD", timeframe: "M5", from: ts(0), to: ts(3999) },
      { symbol: "XAUUSD", timeframe: "M5", from: ts(4000), to: ts(4400) },
    ]);
  });

  it("answers and records the candles its commits found new, whatever was stored since the file was read", async () => {
    // Stored meanwhile: every third candle of the first commit, the whole third, and candles the file lacks.
    const file = candles(12_001);
    stored = [
      {
        symbol: "XAUUSD",
        timeframe: "M5",
        ts: [...file.filter((_, i) => (i < 4000 && i % 3 === 0) || i >= 8000).map((c) => c.ts), 1_800_000_000],
      },
    ];
    const added = await importer.importCandles("XAUUSD", "M5", "us-dst", file, "XAUUSD_M5.csv", () => undefined);
    expect(added).toBe(4000 - 1334 + 4000);
    const record = calls.find((call) => call.command === "plugin:sql|execute")!;
    expect(record.args.values).toEqual(["XAUUSD", "M5", "XAUUSD_M5.csv", 12_001, added]);
  });

  it("keeps only the commits before a failure: nothing is sent after it, nothing recorded, the cache emptied", async () => {
    const cached = api.loadCandles("XAUUSD", "M5");
    await cached;
    failTransaction = 1;
    const progress: number[] = [];
    await expect(importer.importCandles("XAUUSD", "M5", "us-dst", candles(12001), null, (p) => progress.push(p))).rejects.toContain(
      "database is locked",
    );
    // The first commit and the failed one; the third would have left a hole.
    expect(transactions().map((batch) => batch[0].values![2])).toEqual([1_700_000_000, 1_700_000_000 + 4000 * 300]);
    expect(progress).toHaveLength(10);
    expect(executes()).toEqual([]);
    expect(api.loadCandles("XAUUSD", "M5")).not.toBe(cached);
  });

  it("sends a commit only once the one before is in, and reports progress in commit order", async () => {
    let release!: () => void;
    const firstHeld = new Promise<void>((resolve) => (release = resolve));
    let sentWhileHeld = 0;
    holdTransaction = async (index) => {
      if (index !== 0) return;
      setTimeout(() => {
        sentWhileHeld = transactions().length;
        release();
      }, 20);
      await firstHeld;
    };
    const progress: number[] = [];
    await importer.importCandles("XAUUSD", "M5", "us-dst", candles(12000), null, (p) => progress.push(p));
    expect(sentWhileHeld).toBe(1);
    expect(transactions()).toHaveLength(3);
    expect(progress).toEqual(Array.from({ length: 30 }, (_, i) => Math.min(1, ((i + 1) * 400) / 12000)));
  });
});

describe("countStored", () => {
  it.each([
    ["nothing stored", [1, 2, 3], [], 0],
    ["all stored, more besides", [2, 4], [1, 2, 3, 4, 5], 2],
    ["interleaved", [1, 3, 5, 7, 9], [2, 3, 4, 9, 10], 2],
    ["stored only before and after", [5, 6], [1, 2, 8, 9], 0],
    ["an empty file", [], [1, 2], 0],
  ])("%s", async (_, times, stored, expected) => {
    expect(await importer.countStored(Float64Array.from(times), Float64Array.from(stored))).toBe(expected);
  });
});

describe("one candle write at a time", () => {
  it.each([
    ["an import during a zone change", "convert", "import"],
    ["a zone change during an import", "import", "convert"],
  ] as const)("refuses %s, and lets it start once the first has ended", async (_, first, second) => {
    stored = [{ symbol: "XAUUSD", timeframe: "H1", ts: candles(10).map((c) => c.ts) }];
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    holdTransaction = (index) => (index === 0 ? held : Promise.resolve());
    const run = (kind: "import" | "convert") =>
      kind === "import"
        ? importer.importCandles("XAUUSD", "H1", "us-dst", candles(10), null, () => undefined)
        : importer.convertCandleZone("us-dst", "utc+0");
    const running = run(first);
    await vi.waitFor(() => expect(transactions()).toHaveLength(1));
    expect(candleWork()?.kind).toBe(first);
    const refused = await run(second).catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(CandleWorkBusy);
    expect((refused as InstanceType<typeof CandleWorkBusy>).running).toBe(first);
    expect(transactions()).toHaveLength(1);
    release();
    await running;
    expect(candleWork()).toBeNull();
    await run(second);
    // An import is one commit here, a zone change one transaction.
    expect(transactions()).toHaveLength(2);
  });
});

describe("convertCandleZone", () => {
  const weeks = (from: string, n: number) => [...barTimes({ from, weeks: n, timeframe: "H1" })].map((t) => brokerTimeToUtc("us-dst", t));
  const TAKE_OUT = "INSERT INTO temp.zone_moved (symbol, timeframe, ts, open, high, low, close, tick_volume) SELECT symbol, timeframe, ts + $1,";
  const CLEAR_OUT = "DELETE FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts BETWEEN $3 AND $4";
  const SAVE_ZONE = (zone: string) => ({
    sql: "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    values: ["broker_timezone", zone],
  });
  /** The stretches the transaction moves: [delta, symbol, timeframe, first, last], each cleared out after it is taken. */
  function stretchesOf(batch: Statement[]) {
    const taken = batch.filter((s) => s.sql.startsWith(TAKE_OUT));
    const cleared = batch.filter((s) => s.sql === CLEAR_OUT);
    expect(cleared.map((s) => s.values)).toEqual(taken.map((s) => s.values!.slice(1)));
    return taken.map((s) => s.values!);
  }

  it.each([
    // January keeps the same offset on both rules; US clocks moved on March 10, EU clocks on March 31.
    ["the weeks where the US and EU rules differ", "XAUUSD", [...weeks("2024-01-08", 1), ...weeks("2024-03-04", 6)], "eu-dst",
      (ts: number[]) => [[3600, ts[240], ts[240 + 3 * 120 - 1]]], 3 * 120],
    // Summer 1969: New York on daylight time, the broker on UTC+3, every time below zero.
    ["candles of 1969", "EURUSD", weeks("1969-05-05", 12), "utc+0", (ts: number[]) => [[3 * 3600, ts[0], ts.at(-1)]], 1440],
    ["a series across 1970", "EURUSD", weeks("1969-12-01", 8), "utc+0", (ts: number[]) => [[2 * 3600, ts[0], ts.at(-1)]], 960],
  ] as const)("moves %s by their stretches of the key, in one transaction with the setting", async (_, symbol, ts, to, expected, count) => {
    stored = [{ symbol, timeframe: "H1", ts: [...ts] }];
    const moved = await importer.convertCandleZone("us-dst", to);
    expect(moved).toBe(count);
    expect(transactions()).toHaveLength(1);
    const [batch] = transactions();
    expect(stretchesOf(batch)).toEqual(expected([...ts]).map(([delta, first, last]) => [delta, symbol, "H1", first, last]));
    // Taken out into a table of its own, put back once all are out; no candle is told apart by the sign of its time.
    expect(batch[0].sql.startsWith("CREATE TEMP TABLE zone_moved (")).toBe(true);
    expect(batch.slice(-3)).toEqual([
      { sql: "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) SELECT symbol, timeframe, ts, open, high, low, close, tick_volume FROM temp.zone_moved" },
      { sql: "DROP TABLE temp.zone_moved" },
      SAVE_ZONE(to),
    ]);
    expect(batch.some((s) => /ts\s*[<>]=?\s*0|-\s*\(?ts/.test(s.sql))).toBe(false);
    expect(executes()).toEqual([]);
    expect(commandsOf("candle_job_begin")).toEqual([{ kind: "convert", zone: "us-dst", holder: expect.stringMatching(/^[0-9a-f]{32}$/) }]);
    expect(commandsOf("db_transaction").map((args) => args.candleJob)).toEqual(["lease-1"]);
  });

  it("builds its transaction in turns of the page, with progress, and sends it whole", async () => {
    stored = [{ symbol: "XAUUSD", timeframe: "M5", ts: candles(6000).map((c) => c.ts) }];
    // Every look at the clock finds the turn over.
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 50));
    const seen: (number | null)[] = [];
    let beats = 0;
    let sending = false;
    const beat = () => {
      if (sending) return;
      beats += 1;
      const work = candleWork();
      if (work) seen.push(work.progress);
      setTimeout(beat, 0);
    };
    // Beats stop once the re-timing has been on its way for a while.
    holdTransaction = async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
      sending = true;
    };
    try {
      setTimeout(beat, 0);
      const moved = await importer.convertCandleZone("us-dst", "utc+0");
      expect(moved).toBe(6000);
    } finally {
      now.mockRestore();
    }
    expect(transactions()).toHaveLength(1);
    expect(stretchesOf(transactions()[0])).toEqual([[7200, "XAUUSD", "M5", 1_700_000_000, 1_700_000_000 + 5999 * 300]]);
    // The page ran between the turns, and saw the share of candles looked at grow, then the write.
    expect(beats).toBeGreaterThan(3);
    const measured = seen.filter((p): p is number => p !== null);
    expect(measured.some((p) => p > 0 && p < 1)).toBe(true);
    expect(measured).toEqual([...measured].sort((a, b) => a - b));
    expect(seen.at(-1)).toBeNull();
  });

  it("changes nothing when its transaction fails, and empties the cache", async () => {
    stored = [{ symbol: "XAUUSD", timeframe: "H1", ts: weeks("2024-03-11", 1) }];
    const cached = api.loadCandles("XAUUSD", "H1");
    await cached;
    failTransaction = 0;
    await expect(importer.convertCandleZone("us-dst", "utc+0")).rejects.toContain("database is locked");
    expect(api.loadCandles("XAUUSD", "H1")).not.toBe(cached);
  });

  it("refuses in words, sending nothing, when two candles of a series would share a time", async () => {
    // Two days of BTCUSD H1 around the clock on GMT+0; New York skips 02:00 on March 10, 2024.
    const hours = Array.from({ length: 48 }, (_, i) => Date.UTC(2024, 2, 9) / 1000 + i * 3600);
    stored = [
      { symbol: "EURUSD", timeframe: "H1", ts: weeks("2024-03-11", 1) },
      { symbol: "BTCUSD", timeframe: "H1", ts: hours },
    ];
    const refused = await importer.convertCandleZone("utc+0", "us-dst").catch((error: unknown) => error);
    expect(refused).toMatchObject({ name: "ZoneChangeClash", symbol: "BTCUSD", timeframe: "H1", ts: Date.UTC(2024, 2, 10, 6) / 1000 });
    expect(failureText(refused)).toMatch(
      /^Two saved BTCUSD H1 candles would fall on the same time \(.+\) on GMT\+2 \/ \+3 \(US DST\) — most brokers\. Nothing was re-timed; the broker time stays as it was\.$/,
    );
    expect(transactions()).toEqual([]);
    expect(commandsOf("candle_job_end")).toHaveLength(1);
    expect(candleWork()).toBeNull();
  });

  it("answers 0 for the same zone without writing", async () => {
    expect(await importer.convertCandleZone("utc+2", "utc+2")).toBe(0);
    expect(transactions()).toEqual([]);
  });

  it("writes only the setting when no candle moves", async () => {
    stored = [{ symbol: "XAUUSD", timeframe: "H1", ts: weeks("2024-01-08", 2) }];
    expect(await importer.convertCandleZone("us-dst", "utc+2")).toBe(0);
    expect(transactions()).toEqual([[SAVE_ZONE("utc+2")]]);
  });
});

describe("candle work of another page", () => {
  const busy = (running: string) => ({ code: "candleJobBusy", message: "Other candle work is running.", running });
  const stale = (code: string) => ({ code, message: "refused" });
  it.each([
    ["an import while another page re-times", "import", "candle_job_begin", 0, busy("convert"), new CandleWorkBusy("convert"), "Re-timing your saved candles…", 0],
    ["a zone change while another page imports", "convert", "candle_job_begin", 0, busy("import"), new CandleWorkBusy("import"), "An import is running. Wait until it has finished.", 0],
    ["an import after another page changed the zone", "import", "db_transaction", 1, stale("candleZoneChanged"), new CandleWorkStale("zone"),
      "The broker zone was changed in another Fern Quill window or tab. Nothing was written; the zone shown now is the saved one. Check it and try again.", 2],
    ["a zone change of candles changed meanwhile", "convert", "db_transaction", 0, stale("candlesChanged"), new CandleWorkStale("candles"),
      "Your saved candles changed in another Fern Quill window or tab while they were being re-timed. Nothing was re-timed; try again.", 1],
    ["work whose hold lapsed", "import", "db_transaction", 0, stale("candleJobLost"), new CandleWorkStale("lost"),
      "Fern Quill stopped waiting for this work on your candles. What was written before stays; try again.", 1],
    // The other page went away without giving its hold back: the words say when it lapses.
    ["a zone change while another page's import waits to lapse", "convert", "candle_job_begin", 0, { ...busy("import"), lapsesInMs: 41_200 },
      new CandleWorkBusy("import", 41_200), "An import in another Fern Quill window or tab stopped before it finished. Candle work can start again in 42 seconds.", 0],
    ["an import while another page's zone change waits to lapse", "import", "candle_job_begin", 0, { ...busy("convert"), lapsesInMs: 400 },
      new CandleWorkBusy("convert", 400), "A broker zone change in another Fern Quill window or tab stopped before it finished. Candle work can start again in 1 second.", 0],
  ] as const)("refuses %s in words, sends nothing after, and frees this page", async (_, kind, command, at, answer, error, words, sent) => {
    stored = [{ symbol: "XAUUSD", timeframe: "H1", ts: candles(10).map((c) => c.ts) }];
    refuse = (name, index) => (name === command && index === at ? answer : null);
    const run = () =>
      kind === "import"
        ? importer.importCandles("XAUUSD", "M5", "us-dst", candles(8000), null, () => undefined)
        : importer.convertCandleZone("us-dst", "utc+0");
    const refused = await run().catch((failure: unknown) => failure);
    expect(refused).toEqual(error);
    expect(failureText(refused)).toBe(words);
    expect(transactions()).toHaveLength(sent);
    expect(executes()).toEqual([]);
    // A lease taken is given back; the page can start again.
    expect(commandsOf("candle_job_end")).toHaveLength(command === "candle_job_begin" ? 0 : 1);
    expect(candleWork()).toBeNull();
    refuse = null;
    await run();
  });
});

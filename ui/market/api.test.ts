import { beforeEach, describe, expect, it, vi } from "vitest";
import { toLocalIso } from "../shell/chartTime";

// The SQL plug-in as the store sees it: selects are recorded and answered per test.
const selects: { query: string; values: unknown[] }[] = [];
let answer: (query: string, values: unknown[]) => unknown = () => [];

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: { query: string; values: unknown[] }) => {
    if (command === "plugin:sql|load") return "sqlite:fernquill.db";
    if (command !== "plugin:sql|select") throw `unexpected ${command}`;
    selects.push({ query: args.query, values: args.values });
    // Let several reads be pending at once.
    await new Promise((resolve) => setTimeout(resolve, 1));
    return answer(args.query, args.values);
  }),
}));

const api = await import("./api");

const utc = (text: string): number => Date.parse(`${text}Z`) / 1000;
const seriesReads = () => selects.filter((s) => s.query.startsWith("SELECT ts, open")).map((s) => s.values.join("|"));

beforeEach(() => {
  selects.length = 0;
  answer = () => [];
  api.clearCandleCache();
});

describe("series cache", () => {
  it("keeps four series, dropping the least recently used", async () => {
    for (const tf of ["M5", "M15", "H1", "H4"]) await api.loadCandles("XAUUSD", tf);
    await api.loadCandles("XAUUSD", "M5"); // M5 becomes the most recent
    await api.loadCandles("XAUUSD", "D1"); // drops M15
    await api.loadCandles("XAUUSD", "M5");
    await api.loadCandles("XAUUSD", "M15");
    expect(seriesReads()).toEqual([
      "XAUUSD|M5",
      "XAUUSD|M15",
      "XAUUSD|H1",
      "XAUUSD|H4",
      "XAUUSD|D1",
      "XAUUSD|M15",
    ]);
  });

  it("hands every caller the same pending read and reads again after a failure", async () => {
    let fail = true;
    answer = () => {
      if (fail) throw "database is locked";
      return [{ ts: 1, open: 1, high: 1, low: 1, close: 1 }];
    };
    const [a, b] = [api.loadCandles("EURUSD", "H1"), api.loadCandles("EURUSD", "H1")];
    expect(a).toBe(b);
    await expect(a).rejects.toBe("database is locked");
    fail = false;
    expect(await api.loadCandles("EURUSD", "H1")).toHaveLength(1);
    expect(seriesReads()).toEqual(["EURUSD|H1", "EURUSD|H1"]);
  });

  it("reads again once emptied", async () => {
    await api.loadCandles("EURUSD", "H1");
    api.clearCandleCache();
    await api.loadCandles("EURUSD", "H1");
    expect(seriesReads()).toHaveLength(2);
  });
});

describe("point queries", () => {
  it("answers the last candles up to a time oldest first", async () => {
    answer = () => [{ ts: 30 }, { ts: 20 }, { ts: 10 }];
    expect((await api.candlesUpTo("XAUUSD", "H1", 35, 3)).map((c) => c.ts)).toEqual([10, 20, 30]);
    expect(selects[0].values).toEqual(["XAUUSD", "H1", 35, 3]);
  });

  it("reads stored times in slices that together cover the range exactly, in key order", async () => {
    answer = (_, values) => [{ list: `${values[2]},${values[3]}` }];
    const day = 86_400;
    const found = await api.storedTs("XAUUSD", "M5", 0, 600 * day);
    const ranges = selects.map((s) => [s.values[2], s.values[3]] as [number, number]);
    expect(ranges[0][0]).toBe(0);
    expect(ranges.at(-1)![1]).toBe(600 * day);
    for (let i = 1; i < ranges.length; i += 1) expect(ranges[i][0]).toBe(ranges[i - 1][1] + 1);
    expect(found.at(-1)).toBe(600 * day);
    expect(found.length).toBe(2 * ranges.length);
    expect(selects.every((s) => s.query.endsWith("ORDER BY ts)"))).toBe(true);
  });

  it.each([
    ["nothing stored", [{ list: null }], []],
    ["negative and multi-digit times", [{ list: "-5,0,7,1700000000" }], [-5, 0, 7, 1_700_000_000]],
    ["an answer out of order", [{ list: "30,10,20" }], [10, 20, 30]],
  ])("reads the joined stored times: %s", async (_, rows, expected) => {
    answer = () => rows;
    expect(Array.from(await api.storedTs("XAUUSD", "H1", 0, 100))).toEqual(expected);
  });
});

describe("candleCoverage", () => {
  it("reads one pair by its key and splits real gaps from holiday breaks", async () => {
    answer = (query, values) => {
      if (query.includes("WITH RECURSIVE walk")) {
        return values[1] === "H1"
          ? [
              { prev: utc("2024-03-29T13:00"), ts: utc("2024-03-29T20:00") },
              { prev: utc("2024-04-03T10:00"), ts: utc("2024-04-03T15:00") },
            ]
          : [];
      }
      return [
        { symbol: "XAUUSD", timeframe: "H1", count: 120, first: 1, last: 2, last_import: "2024-04-05 10:00:00" },
        { symbol: "XAUUSD", timeframe: "D1", count: 5, first: 1, last: 2, last_import: null },
      ];
    };
    const rows = await api.candleCoverage("XAUUSD");
    const series = selects.filter((s) => !s.query.includes("walk"));
    expect(series.map((s) => s.values)).toEqual([["XAUUSD"]]);
    expect(series[0].query).not.toContain("IS NULL OR");
    expect(rows.map((row) => [row.timeframe, row.gaps.length, row.holidays.map((h) => h.holiday)])).toEqual([
      ["H1", 1, ["goodFriday"]],
      ["D1", 0, []],
    ]);
    expect(rows[0].lastImport).toBe("2024-04-05 10:00:00");
    // The holes of every possible series, each with its own threshold (step plus grace).
    expect(selects.filter((s) => s.query.includes("walk")).map((s) => s.values)).toEqual([
      ["XAUUSD", "M5", 4800],
      ["XAUUSD", "M15", 5400],
      ["XAUUSD", "M30", 6300],
      ["XAUUSD", "H1", 8100],
      ["XAUUSD", "H4", 18_900],
      ["XAUUSD", "D1", 172_800],
    ]);
  });
});

describe("matchScreenshots", () => {
  const series = [
    { symbol: "XAUUSD", timeframe: "H1", count: 10, first: utc("2024-01-08T00:00"), last: utc("2024-01-12T19:00") },
  ].map((row) => ({ ...row, timeframe: "H1" as const, lastImport: null, gaps: [], holidays: [] }));
  const shot = (id: number, moment: string, timeframe = "H1", symbol = "XAUUSD") => ({
    id,
    chartTime: toLocalIso(new Date(utc(moment) * 1000)),
    timeframe,
    symbol,
  });

  it("sorts each screenshot into linked, partly linked or why not", () => {
    const report = api.matchScreenshots(
      [
        shot(1, "2024-01-05T10:00"), // before the first candle
        shot(2, "2024-01-09T10:00"), // inside
        shot(3, "2024-01-13T12:00"), // Saturday after Friday's last candle
        shot(4, "2024-01-15T01:30"), // Monday night, a few hours short
        shot(5, "2024-01-20T10:00"), // far after
        shot(6, "2024-01-09T10:00", "M15"), // candles only in another timeframe
        shot(7, "2024-01-09T10:00", "H1", "EURUSD"),
      ],
      series,
    );
    expect(report.unmatched.map((entry) => [entry.id, entry.reason, entry.edge, entry.lag])).toEqual([
      [1, "before", series[0].first, undefined],
      [4, "partial", series[0].last, 3],
      [5, "after", series[0].last, undefined],
      [6, "noData", null, undefined],
      [7, "noData", null, undefined],
    ]);
    expect([report.total, report.matched, report.partial]).toEqual([7, 2, 1]);
  });
});

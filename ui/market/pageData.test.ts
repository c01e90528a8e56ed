import { describe, expect, it } from "vitest";
import {
  analysisAnchor,
  analysisTimeframe,
  countsOf,
  historySince,
  lastIndexAtOrBefore,
  momentStatus,
  patternsAnchor,
  patternsTimeframe,
  searchMinAnchor,
} from "./pageData";
import { bars, HOUR } from "./testCandles";

const counts = (entries: Record<string, number>) => countsOf(Object.entries(entries).map(([timeframe, count]) => ({ timeframe, count })));

describe("analysisTimeframe", () => {
  it.each([
    ["a default with 99 candles gives way to the first usable in M15, M30, H1, H4, D1, M5", { H1: 99, H4: 500, D1: 900 }, "H1", "H4"],
    ["a usable default is kept", { H1: 100, M15: 5000 }, "H1", "H1"],
    ["M5 comes last", { M5: 9000, D1: 100 }, null, "D1"],
    ["an unknown default is ignored", { M30: 400 }, "W1", "M30"],
    ["nothing usable", { H1: 99 }, "H1", null],
  ])("%s", (_name, entries, defaultTf, expected) => {
    expect(analysisTimeframe(counts(entries), defaultTf)).toBe(expected);
  });
});

describe("patternsTimeframe", () => {
  it.each([
    ["a usable default is kept", { H1: 300, H4: 9000 }, "H1", "H1"],
    ["else the offered timeframe with the most candles", { H1: 299, M30: 800, H4: 1200 }, "H1", "H4"],
    ["M5 is not offered", { M5: 50000, D1: 300 }, "M5", "D1"],
    ["a tie keeps the offered order", { H1: 500, M15: 500 }, null, "M15"],
    ["nothing usable", { H4: 299 }, null, null],
  ])("%s", (_name, entries, defaultTf, expected) => {
    expect(patternsTimeframe(counts(entries), defaultTf)).toBe(expected);
  });
});

describe("anchors and coverage", () => {
  // H1 candles Monday 2024-01-08 00:00 … 09:00 UTC.
  const candles = bars(Array.from({ length: 10 }, () => [1, 2, 0, 1] as const));
  const at = (hours: number) => candles[0].ts + hours * HOUR;

  it.each([
    ["no pick", null, { kind: "ok" }, 9],
    ["between two candles: the earlier one", at(4.5), { kind: "ok" }, 4],
    ["before the first candle", at(-1), { kind: "before" }, 9],
    ["three open hours after the data", at(12.5), { kind: "partial", lag: 3 }, 9],
    ["weeks after the data", at(24 * 21), { kind: "after" }, 9],
  ])("%s", (_name, moment, status, anchor) => {
    const found = momentStatus(candles, "H1", moment);
    expect(found).toEqual(status);
    expect(analysisAnchor(candles, moment, found)).toBe(anchor);
  });

  it("anchors a search on the first candle for a moment before the data and on the last after it", () => {
    expect(patternsAnchor(candles, at(-5))).toBe(0);
    expect(patternsAnchor(candles, at(100))).toBe(9);
    expect(patternsAnchor(candles, at(3))).toBe(3);
    expect(patternsAnchor(candles, null)).toBe(9);
    expect(lastIndexAtOrBefore([], 5)).toBe(-1);
  });

  it("needs 2 × window + look-ahead + 20 candles before the anchor", () => {
    expect(searchMinAnchor(30, 12)).toBe(92);
    expect(searchMinAnchor(50, 24)).toBe(144);
  });

  it.each([
    ["all", null],
    ["1y", 1_700_000_000 - 365 * 86400],
    ["6m", 1_700_000_000 - 182 * 86400],
  ] as const)("history %s", (history, since) => {
    expect(historySince(1_700_000_000, history)).toBe(since);
  });
});

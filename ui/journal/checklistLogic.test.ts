import { describe, expect, it } from "vitest";
import { draftChecks } from "./checklist";
import { daysAgo, loggingLocked, lossLimitHit, tradeLimitHit, type DailyLimits } from "./dailyLimits";
import { pageNumbers, storedPageSize } from "./pageNumbers";
import { belowMinimum, validateTrade, type TradeFields } from "./tradeForm";

describe("daily limits", () => {
  const limits = (trades: number, losses: number, maxTrades = 3, maxLosses = 2, lockLogging = true): DailyLimits => ({
    trades,
    losses,
    maxTrades,
    maxLosses,
    lockLogging,
  });

  it.each([
    [limits(1, 0), false, false, false],
    [limits(2, 2), true, false, true],
    [limits(3, 1), false, true, true],
    [limits(3, 2), true, true, true],
    [limits(5, 5, 3, 2, false), true, true, false],
    [limits(9, 0, 0, 2), false, false, false],
    [limits(9, 9, 0, 0), false, false, false],
    [limits(1, 1, 3, 1), true, false, true],
  ])("%o: loss hit %s, trade hit %s, locked %s", (value, loss, trade, locked) => {
    expect([lossLimitHit(value), tradeLimitHit(value), loggingLocked(value)]).toEqual([loss, trade, locked]);
  });

  it("counts days back on the local calendar", () => {
    expect(daysAgo(30, new Date(2025, 2, 14, 12))).toBe("2025-02-12");
    expect(daysAgo(1, new Date(2025, 0, 1, 0, 5))).toBe("2024-12-31");
  });
});

describe("draftChecks", () => {
  it.each([
    ['{"day":"2025-03-14","checks":{"1":true,"2":false}}', { "1": true, "2": false }],
    ['{"day":"2025-03-13","checks":{"1":true}}', {}],
    ["null", {}],
    [null, {}],
    ["not json", {}],
    ['{"day":"2025-03-14","checks":[true]}', {}],
    ['{"day":"2025-03-14","checks":{"1":"yes","3":true}}', { "3": true }],
  ])("%j gives %o", (stored, checks) => {
    expect(draftChecks(stored, "2025-03-14")).toEqual(checks);
  });
});

describe("pageNumbers", () => {
  it.each([
    [5, 10, [1, "gap", 4, 5, 6, "gap", 10]],
    [1, 10, [1, 2, "gap", 10]],
    [3, 10, [1, 2, 3, 4, "gap", 10]],
    [10, 10, [1, "gap", 9, 10]],
    [1, 1, [1]],
    [2, 3, [1, 2, 3]],
  ])("page %s of %s", (current, count, items) => {
    expect(pageNumbers(current, count)).toEqual(items);
  });

  it.each([
    ["50", 50],
    ["30", null],
    [null, null],
    ["", null],
  ])("stored page size %j reads as %s", (stored, size) => {
    expect(storedPageSize(stored)).toBe(size);
  });
});

describe("validateTrade", () => {
  const fields = (f: Partial<TradeFields>): TradeFields => ({
    direction: "BUY",
    entry: "100",
    stopLoss: "",
    takeProfit: "",
    lot: "",
    ...f,
  });

  it.each([
    [{}, {}],
    [{ entry: "" }, { entry: "trade.err.entry" }],
    [{ entry: "0" }, { entry: "trade.err.entry" }],
    [{ lot: "0,5" }, {}],
    [{ lot: "0" }, { lot: "trade.err.lot" }],
    [{ stopLoss: "abc", takeProfit: "-1" }, { stopLoss: "trade.err.stopLoss", takeProfit: "trade.err.takeProfit" }],
    [{ stopLoss: "100" }, { stopLoss: "trade.err.buySl" }],
    [{ takeProfit: "100" }, { takeProfit: "trade.err.buyTp" }],
    [{ direction: "SELL", stopLoss: "99", takeProfit: "100" }, { stopLoss: "trade.err.sellSl", takeProfit: "trade.err.sellTp" }],
    [{ direction: "SELL", stopLoss: "101", takeProfit: "98" }, {}],
    // the side checks still use a refused entry
    [{ entry: "-5", stopLoss: "1", takeProfit: "2" }, { entry: "trade.err.entry", stopLoss: "trade.err.buySl" }],
    [{ entry: "0", stopLoss: "1" }, { entry: "trade.err.entry", stopLoss: "trade.err.buySl" }],
    // a field keeps its first error
    [{ entry: "100", stopLoss: "-101" }, { stopLoss: "trade.err.stopLoss" }],
  ] as const)("%o gives %o", (f, errors) => {
    expect(validateTrade(fields(f as Partial<TradeFields>))).toEqual(errors);
  });

  it.each([
    [1.94, 2, true],
    [1.96, 2, false],
    [1.95, 2, false],
    [2.04, 2.1, true],
  ])("planned RR %s against a minimum of %s warns: %s", (ratio, minimum, warns) => {
    expect(belowMinimum(ratio, minimum)).toBe(warns);
  });
});

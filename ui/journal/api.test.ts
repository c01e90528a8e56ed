import { describe, expect, it } from "vitest";
import {
  activeFilterCount,
  createTradeStatements,
  DEFAULT_TRADE_FILTERS,
  filterTrades,
  periodStart,
  plannedRR,
  tradesCsv,
  tradeStats,
  tradeValues,
  type TradeRecord,
} from "./api";

let nextId = 1;
function trade(fields: Partial<TradeRecord> = {}): TradeRecord {
  return {
    id: nextId++,
    openedAt: "2025-03-14T09:30",
    symbol: "XAUUSD",
    direction: "BUY",
    entry: 100,
    stopLoss: null,
    takeProfit: null,
    lot: null,
    outcome: null,
    setupId: null,
    setupName: null,
    emotion: null,
    followedPlan: true,
    overrideReason: null,
    notes: null,
    shotCount: 0,
    ...fields,
  };
}

describe("plannedRR", () => {
  it.each([
    [{ entry: 100, stopLoss: 99, takeProfit: 103 }, 3],
    [{ entry: 100, stopLoss: 101, takeProfit: 98 }, 2],
    [{ entry: 100, stopLoss: 100, takeProfit: 103 }, null],
    [{ entry: 100, stopLoss: 99, takeProfit: null }, null],
    [{ entry: 100, stopLoss: null, takeProfit: 103 }, null],
  ])("%o gives %s", (levels, expected) => {
    expect(plannedRR(levels)).toBe(expected);
  });
});

describe("tradeStats", () => {
  it("leaves break-even and open trades out of the rate but not out of the RR mean", () => {
    const stats = tradeStats([
      trade({ outcome: "BE", stopLoss: 99, takeProfit: 102 }),
      trade({ outcome: null, stopLoss: 99, takeProfit: 104 }),
      trade({ outcome: "BE" }),
    ]);
    expect(stats).toEqual({ total: 3, wins: 0, losses: 0, winRate: null, avgRR: 3, bestSetup: null });
  });

  it("counts wins over wins plus losses", () => {
    const stats = tradeStats([trade({ outcome: "WIN" }), trade({ outcome: "LOSS" }), trade({ outcome: "WIN" }), trade({ outcome: "BE" })]);
    expect(stats.winRate).toBeCloseTo(2 / 3);
    expect([stats.total, stats.wins, stats.losses]).toEqual([4, 2, 1]);
  });

  const closed = (name: string, outcomes: ("WIN" | "LOSS" | "BE" | null)[]) =>
    outcomes.map((outcome) => trade({ setupName: name, setupId: name.length, outcome }));

  it.each([
    ["more wins beat a higher rate", [...closed("A", ["WIN", "WIN", "LOSS"]), ...closed("B", ["WIN", "WIN", "WIN", "WIN", "LOSS", "LOSS"])], "B", 4, 6],
    ["at equal wins the higher rate wins", [...closed("A", ["WIN", "WIN", "WIN", "LOSS"]), ...closed("B", ["WIN", "WIN", "WIN"])], "B", 3, 3],
    ["a full tie goes to the setup met first", [...closed("A", ["WIN", "LOSS"]), ...closed("B", ["LOSS", "WIN"])], "A", 1, 2],
    ["break-even and open trades are not closed", [...closed("A", ["WIN", "BE", null]), ...closed("B", ["WIN", "LOSS"])], "B", 1, 2],
  ])("best setup: %s", (_, trades, name, wins, closedCount) => {
    expect(tradeStats(trades).bestSetup).toEqual({ name, wins, closed: closedCount });
  });

  it.each([
    ["a single closed trade", closed("A", ["WIN", "BE"])],
    ["losses without a win", closed("A", ["LOSS", "LOSS"])],
    ["trades without a setup", [trade({ outcome: "WIN" }), trade({ outcome: "WIN" })]],
  ])("no best setup from %s", (_, trades) => {
    expect(tradeStats(trades).bestSetup).toBeNull();
  });
});

describe("periodStart", () => {
  it.each([
    ["This week", new Date(2025, 2, 16, 23, 59), "2025-03-10"], // Sunday -> Monday before
    ["This week", new Date(2025, 2, 10, 0, 1), "2025-03-10"], // Monday -> itself
    ["This week", new Date(2025, 2, 13, 12, 0), "2025-03-10"],
    ["This week", new Date(2025, 2, 2, 8, 0), "2025-02-24"], // across a month
    ["This week", new Date(2026, 0, 1, 8, 0), "2025-12-29"], // across a year
    ["This month", new Date(2025, 2, 1, 0, 0), "2025-03-01"],
    ["This month", new Date(2025, 2, 31, 23, 0), "2025-03-01"],
    ["All time", new Date(2025, 2, 14), null],
  ])("%s at %s is %s", (period, now, expected) => {
    expect(periodStart(period, now)).toBe(expected);
  });
});

describe("filterTrades", () => {
  const trades = [
    trade({ id: 1, outcome: "WIN", setupId: 7, setupName: "Breakout", notes: "Clean retest", emotion: "CALM" }),
    trade({ id: 2, outcome: "LOSS", symbol: "EURUSD", direction: "SELL", followedPlan: false, emotion: "FOMO" }),
    trade({ id: 3, outcome: "BE", notes: "Hesitated at entry", emotion: "HESITANT" }),
    trade({ id: 4, outcome: null, setupId: 8, setupName: "Range fade" }),
  ];
  const ids = (filters: Partial<typeof DEFAULT_TRADE_FILTERS>) =>
    filterTrades(trades, { ...DEFAULT_TRADE_FILTERS, ...filters }).map((t) => t.id);

  it.each([
    [{}, [1, 2, 3, 4]],
    [{ search: "   " }, [1, 2, 3, 4]],
    [{ search: " xau " }, [1, 3, 4]],
    [{ search: "RETEST" }, [1]],
    [{ search: "hesitated" }, [3]],
    [{ search: "fade" }, [4]],
    [{ result: "Wins" }, [1]],
    [{ result: "Losses" }, [2]],
    [{ setupIds: [7, 8] }, [1, 4]],
    [{ setupIds: [9] }, []],
    [{ direction: "SELL" }, [2]],
    [{ plan: "Followed" }, [1, 3, 4]],
    [{ plan: "Broken" }, [2]],
    [{ emotion: "FOMO" }, [2]],
    [{ result: "Wins", emotion: "FOMO" }, []],
  ] as const)("%o keeps %o", (filters, expected) => {
    expect(ids(filters as Partial<typeof DEFAULT_TRADE_FILTERS>)).toEqual(expected);
  });

  it("counts setups, direction, plan and emotion but not result or search", () => {
    expect(activeFilterCount({ ...DEFAULT_TRADE_FILTERS, result: "Wins", search: "x" })).toBe(0);
    expect(
      activeFilterCount({ result: "All", search: "", setupIds: [1], direction: "BUY", plan: "Broken", emotion: "CALM" }),
    ).toBe(4);
  });
});

describe("tradesCsv", () => {
  const HEADER =
    "opened_at,symbol,direction,entry,stop_loss,take_profit,lot,planned_rr,outcome,setup,emotion,followed_plan,override_reason,notes,images";

  it("is the header line and CR LF for no trades", () => {
    expect(tradesCsv([])).toBe(`${HEADER}\r\n`);
  });

  it("writes 15 fields per trade, CR LF between and after lines", () => {
    const csv = tradesCsv([
      trade({
        openedAt: "2025-03-14T09:30",
        entry: 2641.5,
        stopLoss: 2639.5,
        takeProfit: 2646.5,
        lot: 0.1,
        outcome: "WIN",
        setupName: "Breakout",
        emotion: "CALM",
        shotCount: 2,
      }),
      trade({ openedAt: "2025-03-13T15:00", followedPlan: false, overrideReason: "News spike" }),
    ]);
    expect(csv.split("\r\n")).toEqual([
      HEADER,
      "2025-03-14 09:30,XAUUSD,BUY,2641.5,2639.5,2646.5,0.1,2.50,WIN,Breakout,CALM,yes,,,2",
      "2025-03-13 15:00,XAUUSD,BUY,100,,,,,OPEN,,,no,News spike,,0",
      "",
    ]);
    expect(csv.split("\r\n")[1].split(",")).toHaveLength(15);
  });

  it.each([
    ["a comma", "tight, clean", '"tight, clean"'],
    ["a quote", 'said "wait"', '"said ""wait"""'],
    ["a line feed", "line1\nline2", '"line1\nline2"'],
    ["a carriage return", "a\rb", '"a\rb"'],
    ["surrounding spaces only", "  spaced  ", "  spaced  "],
  ])("quotes a note with %s", (_, notes, field) => {
    const line = tradesCsv([trade({ notes })]).slice(HEADER.length + 2, -2);
    expect(line.endsWith(`,${field},0`)).toBe(true);
  });

  it.each([
    [100, 99, 101.005, "1.01"], // 1.005 rounds half up
    [100, 99, 102.125, "2.13"],
    [100, 97, 101, "0.33"],
    [100, 99, 101.994, "1.99"],
  ])("rounds the planned RR of %s/%s/%s half up to %s", (entry, stopLoss, takeProfit, rr) => {
    const line = tradesCsv([trade({ entry, stopLoss, takeProfit })]).split("\r\n")[1];
    expect(line.split(",")[7]).toBe(rr);
  });
});

describe("trade batches", () => {
  const input = {
    openedAt: "2025-03-14T09:30",
    symbol: "XAUUSD",
    direction: "BUY" as const,
    entry: 100,
    stopLoss: 99,
    takeProfit: null,
    lot: 0.5,
    outcome: null,
    setupId: 3,
    emotion: null,
    followedPlan: false,
    overrideReason: "  late  ",
    notes: "   ",
  };

  it("sends numbers for the plan flag and null for blank texts", () => {
    expect(tradeValues(input)).toEqual(["2025-03-14T09:30", "XAUUSD", "BUY", 100, 99, null, 0.5, null, 3, null, 0, "late", null]);
  });

  it("creates the trade, its checks and links in one batch referring to statement 0", () => {
    const statements = createTradeStatements(input, { "4": true, "9": false }, [
      { id: 11, kind: "BEFORE" },
      { id: 12, kind: "AFTER" },
    ]);
    expect(statements.map((s) => s.values)).toEqual([
      tradeValues(input),
      [{ insertIdOf: 0 }, 4, 1],
      [{ insertIdOf: 0 }, 9, 0],
      [{ insertIdOf: 0 }],
      [{ insertIdOf: 0 }, 11, "BEFORE"],
      [{ insertIdOf: 0 }, 12, "AFTER"],
    ]);
    expect(statements[1].sql).toMatch(/^INSERT INTO trade_rule_checks/);
    expect(statements[3].sql).toBe("DELETE FROM trade_screenshots WHERE trade_id = $1");
  });

  it("writes no rule checks without checks", () => {
    expect(createTradeStatements(input, null, []).map((s) => s.sql.split(" ")[0] + " " + s.sql.split(" ")[2])).toEqual([
      "INSERT trades",
      "DELETE trade_screenshots",
    ]);
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";

// The native side: today's trade counts and a settings table that may lack rows.
const stored = new Map<string, string>();
let today = { trades: 0, losses: null as number | null };

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: { query?: string; values?: unknown[] }) => {
    if (command === "plugin:sql|load") return "sqlite:fernquill.db";
    if (command !== "plugin:sql|select") throw `unexpected ${command}`;
    const query = args.query ?? "";
    if (query.includes("FROM trades")) return [today];
    // Every stored key the query names, in its text or its values.
    return [...stored].filter(([key]) => query.includes(`'${key}'`) || args.values?.includes(key)).map(([key, value]) => ({ key, value }));
  }),
}));

const { loadDailyLimits, loggingLocked } = await import("./dailyLimits");

beforeEach(() => {
  stored.clear();
  today = { trades: 0, losses: null };
});

describe("loadDailyLimits", () => {
  it.each([
    ["no limit settings at all", {}, { maxTrades: 0, maxLosses: 0, lockLogging: false }],
    ["limits without a lock setting", { max_trades_per_day: "3", max_losses_per_day: "2" }, { maxTrades: 3, maxLosses: 2, lockLogging: false }],
    ["a lock without limits", { lock_logging: "1" }, { maxTrades: 0, maxLosses: 0, lockLogging: true }],
    ["texts that are no numbers", { max_trades_per_day: "three", max_losses_per_day: "", lock_logging: "yes" }, { maxTrades: 0, maxLosses: 0, lockLogging: false }],
    ["a lock that is not 1", { max_trades_per_day: "5", max_losses_per_day: "1.5", lock_logging: "2" }, { maxTrades: 5, maxLosses: 1.5, lockLogging: false }],
    ["the seeded settings", { max_trades_per_day: "3", max_losses_per_day: "2", lock_logging: "1" }, { maxTrades: 3, maxLosses: 2, lockLogging: true }],
  ])("reads %s", async (_, settings, expected) => {
    for (const [key, value] of Object.entries(settings)) stored.set(key, value);
    today = { trades: 4, losses: 3 };
    expect(await loadDailyLimits()).toEqual({ trades: 4, losses: 3, ...expected });
  });

  it("never locks a busy day whose limit settings are missing", async () => {
    today = { trades: 12, losses: 9 };
    expect(loggingLocked(await loadDailyLimits())).toBe(false);
    stored.set("lock_logging", "1");
    stored.set("max_losses_per_day", "2");
    expect(loggingLocked(await loadDailyLimits())).toBe(true);
  });

  it("counts no losses on a day without trades", async () => {
    expect(await loadDailyLimits()).toMatchObject({ trades: 0, losses: 0 });
  });
});

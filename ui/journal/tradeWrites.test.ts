import { beforeEach, describe, expect, it, vi } from "vitest";

// The native side: a trades table of known ids; db_transaction answers one id per statement.
const tradeIds = new Set<number>();
const batches: unknown[][] = [];

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
    if (command === "plugin:sql|load") return args.db;
    if (command === "plugin:sql|select") {
      const id = (args.values as number[])[0];
      return tradeIds.has(id) ? [{ id }] : [];
    }
    if (command === "db_transaction") {
      batches.push(args.statements as unknown[]);
      return (args.statements as unknown[]).map((_, i) => (i === 0 ? 41 : 0));
    }
    throw `Command ${command} not found`;
  }),
}));

const { createTrade, updateTrade } = await import("./api");
const { TRADES_CHANGED_EVENT } = await import("./events");

const input = {
  openedAt: "2025-03-14T09:30",
  symbol: "XAUUSD",
  direction: "BUY" as const,
  entry: 100,
  stopLoss: null,
  takeProfit: null,
  lot: null,
  outcome: null,
  setupId: null,
  emotion: null,
  followedPlan: true,
  overrideReason: null,
  notes: null,
};

beforeEach(() => {
  tradeIds.clear();
  batches.length = 0;
});

describe("trade writes", () => {
  it("answers the new id and announces the change", async () => {
    const heard = vi.fn();
    window.addEventListener(TRADES_CHANGED_EVENT, heard);
    expect(await createTrade(input, { "1": true }, [])).toBe(41);
    window.removeEventListener(TRADES_CHANGED_EVENT, heard);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("refuses to edit a trade that no longer exists, writing and announcing nothing", async () => {
    const heard = vi.fn();
    window.addEventListener(TRADES_CHANGED_EVENT, heard);
    await expect(updateTrade(7, input, [])).rejects.toBe("This trade no longer exists.");
    tradeIds.add(8);
    await updateTrade(8, input, [{ id: 3, kind: "AFTER" }]);
    window.removeEventListener(TRADES_CHANGED_EVENT, heard);
    expect(batches).toHaveLength(1);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

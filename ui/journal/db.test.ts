import { beforeEach, describe, expect, it, vi } from "vitest";

// A stand-in for the native side: one settings table, answers in a chosen order.
const settings = new Map<string, string>();
let loads = 0;
let loadError: string | null = null;
let delays: number[] = [];

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
    await new Promise((resolve) => setTimeout(resolve, delays.shift() ?? 0));
    switch (command) {
      case "plugin:sql|load":
        loads += 1;
        if (loadError) throw loadError;
        return args.db;
      case "plugin:sql|select": {
        const value = settings.get((args.values as string[])[0]);
        return value === undefined ? [] : [{ value }];
      }
      case "plugin:sql|execute": {
        const [key, value] = args.values as string[];
        settings.set(key, value);
        return [1, 0];
      }
      case "db_transaction":
        return (args.statements as unknown[]).map((_, i) => i + 10);
      default:
        throw `Command ${command} not found`;
    }
  }),
}));

async function freshModule() {
  vi.resetModules();
  return import("./db");
}

beforeEach(() => {
  settings.clear();
  loads = 0;
  loadError = null;
  delays = [];
});

describe("getDb", () => {
  it("loads the journal once for any number of callers", async () => {
    const db = await freshModule();
    settings.set("theme", "dark");
    const values = await Promise.all(Array.from({ length: 10 }, () => db.getSetting("theme")));
    expect(values).toEqual(Array(10).fill("dark"));
    expect(loads).toBe(1);
  });

  it("keeps a failed load for every later caller", async () => {
    loadError = "migration 8 was previously applied but is missing in the resolved migrations";
    const db = await freshModule();
    await expect(db.getSetting("theme")).rejects.toBe(loadError);
    await expect(db.dbTransaction([])).rejects.toBe(loadError);
    expect(loads).toBe(1);
  });
});

describe("settings", () => {
  it("tells an absent key from an empty text", async () => {
    const db = await freshModule();
    settings.set("ai_model", "");
    expect(await db.getSetting("ai_model")).toBe("");
    expect(await db.getSetting("language")).toBeNull();
  });

  it("keeps the second of two writes even when the first answers last", async () => {
    const db = await freshModule();
    delays = [0, 50, 0]; // load, first write, second write
    await Promise.all([db.setSetting("theme", "light"), db.setSetting("theme", "dark")]);
    expect(settings.get("theme")).toBe("dark");
    expect(await db.getSetting("theme")).toBe("dark");
  });

  it("reads a key after its pending write", async () => {
    const db = await freshModule();
    delays = [0, 30];
    const write = db.setSetting("language", "id");
    expect(await db.getSetting("language")).toBe("id");
    await write;
  });
});

describe("dbTransaction", () => {
  it("waits for the load and answers the ids", async () => {
    const db = await freshModule();
    const ids = await db.dbTransaction([
      { sql: "INSERT INTO trades (opened_at) VALUES ($1)", values: ["2026-01-05T10:00"] },
      { sql: "INSERT INTO trade_rule_checks (trade_id) VALUES ($1)", values: [db.insertIdOf(0)] },
    ]);
    expect(ids).toEqual([10, 11]);
    expect(loads).toBe(1);
    expect(db.insertIdOf(2)).toEqual({ insertIdOf: 2 });
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: Array<{ command: string; args: Record<string, unknown>; journal?: string }> = [];
const failing = new Map<string, string>();
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}, options: { journal?: string } = {}) => {
    calls.push({ command, args, journal: options.journal });
    if (failing.has(command)) throw failing.get(command);
    if (command === "plugin:sql|load") return args.db;
    if (command === "journal_id") return { journal: "opened-journal", replacedBy: null };
    if (command === "db_transaction" && args.replacesJournal)
      return { ids: (args.statements as unknown[]).map(() => 0), journal: "made-journal" };
    if (command === "db_transaction") return (args.statements as unknown[]).map(() => 0);
    if (command === "plugin:sql|execute") return [0, 0];
    return null;
  }),
}));

const { setCurrentLocale } = await import("../shell/i18n/lookup");
const { DEFAULT_SETTINGS, defaultSettingsUpsert, eraseAllData, eraseStatements, resetSettings } = await import("./reset");

const commands = () => calls.map((c) => c.command).filter((c) => c !== "plugin:sql|load" && c !== "journal_id");

beforeEach(() => {
  calls.length = 0;
  failing.clear();
  setCurrentLocale("en");
});

describe("the default settings", () => {
  it("are one upsert of twelve pairs", () => {
    const { sql, values } = defaultSettingsUpsert();
    expect(sql).toBe(
      "INSERT INTO settings (key, value) VALUES ($1, $2), ($3, $4), ($5, $6), ($7, $8), ($9, $10), ($11, $12), " +
        "($13, $14), ($15, $16), ($17, $18), ($19, $20), ($21, $22), ($23, $24)\n" +
        "        ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    );
    expect(values).toEqual([
      "symbol", "XAUUSD", "default_timeframe", "H1", "active_sessions", '["LONDON","NEW_YORK"]', "theme", "system",
      "max_trades_per_day", "3", "max_losses_per_day", "2", "min_rr", "2", "lock_logging", "1",
      "ai_provider", "none", "ai_model", "", "ai_base_url", "", "broker_timezone", "us-dst",
    ]);
    expect(DEFAULT_SETTINGS).toHaveLength(12);
  });
});

describe("reset", () => {
  it("deletes every setting but the kept three, then writes the defaults, in one batch that makes the journal another", async () => {
    await resetSettings();
    expect(commands()).toEqual(["db_transaction"]);
    expect(calls.find((c) => c.command === "db_transaction")!.args.replacesJournal).toBe("reset");
    const [remove, upsert] = calls.find((c) => c.command === "db_transaction")!.args.statements as { sql: string; values: unknown[] }[];
    expect(remove).toEqual({
      sql: "DELETE FROM settings WHERE key NOT IN ($1, $2, $3)",
      values: ["last_backup", "custom_pairs", "onboarding_done"],
    });
    expect(upsert).toEqual(defaultSettingsUpsert());
  });
});

describe("erase", () => {
  it("empties every table children first and seeds the rules of the current language", () => {
    setCurrentLocale("id");
    const statements = eraseStatements();
    expect(statements.slice(0, 14).map((s) => s.sql)).toEqual([
      "DELETE FROM ai_analyses",
      "DELETE FROM screenshot_drawings",
      "DELETE FROM trade_rule_checks",
      "DELETE FROM trade_screenshots",
      "DELETE FROM screenshot_tags",
      "DELETE FROM trades",
      "DELETE FROM screenshots",
      "DELETE FROM tags",
      "DELETE FROM setups",
      "DELETE FROM rules",
      "DELETE FROM candle_imports",
      "DELETE FROM candles",
      "DELETE FROM settings",
      "DELETE FROM sqlite_sequence",
    ]);
    const rules = statements[14];
    expect(rules.sql).toBe(
      "INSERT INTO rules (text, required, position) VALUES ($1, $2, 1), ($3, $4, 2), ($5, $6, 3), ($7, $8, 4), ($9, $10, 5), ($11, $12, 6)",
    );
    expect(rules.values![0]).toBe("Tren H4 & H1 searah");
    expect(rules.values!.filter((_, i) => i % 2 === 1)).toEqual([1, 1, 1, 1, 1, 0]);
    expect(statements[15]).toEqual({
      sql: "INSERT INTO setups (name) VALUES ($1), ($2), ($3), ($4)",
      values: ["Breakout Retest", "Pullback EMA", "S/R Bounce", "Liquidity Sweep"],
    });
    expect(statements[16]).toEqual(defaultSettingsUpsert());
  });

  it("takes the screenshot files with its batch, then removes the saved keys and compacts the file", async () => {
    await eraseAllData();
    expect(commands()).toEqual([
      "db_transaction",
      "delete_api_key",
      "delete_api_key",
      "delete_api_key",
      "delete_api_key",
      "plugin:sql|execute",
    ]);
    expect(calls.filter((c) => c.command === "delete_api_key").map((c) => c.args.provider)).toEqual([
      "chatgpt",
      "gemini",
      "openai",
      "anthropic",
    ]);
    expect(calls.at(-1)!.args.query).toBe("VACUUM");
    // The steps after the batch are made for the journal it made, not the one the page opened.
    expect(calls.find((c) => c.command === "db_transaction")!.args.replacesJournal).toBe("erase");
    expect(calls.filter((c) => c.command === "plugin:sql|execute").map((c) => c.journal)).toEqual(["made-journal"]);
  });

  it("stops at the first failing step", async () => {
    failing.set("delete_api_key", "Secret Service: Could not connect: No such file or directory");
    await expect(eraseAllData()).rejects.toBe("Secret Service: Could not connect: No such file or directory");
    expect(commands()).toEqual(["db_transaction", "delete_api_key", "delete_api_key", "delete_api_key", "delete_api_key"]);
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";

// The native side as the store sees it: every call is recorded; answers are set per test.
const calls: { command: string; args: unknown; headers?: Record<string, string> }[] = [];
let transactionError: string | null = null;
let selectRows: unknown[] = [];

vi.mock("../shell/bridge", () => ({
  appDataDir: vi.fn(async () => "/data/com.fernquill.journal"),
  join: vi.fn(async (...parts: string[]) => parts.join("/")),
  convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
  invoke: vi.fn(async (command: string, args: unknown, options?: { headers?: Record<string, string> }) => {
    calls.push({ command, args, headers: options?.headers });
    switch (command) {
      case "plugin:sql|load":
        return "sqlite:fernquill.db";
      case "plugin:sql|select":
        return selectRows;
      case "plugin:sql|execute":
        return [1, 0];
      case "save_screenshot":
        return "2024/05/1715000000000000000.png";
      case "delete_screenshot":
        return null;
      case "db_transaction":
        if (transactionError) throw transactionError;
        return (args as { statements: unknown[] }).statements.map((_, i) => 40 + i);
      default:
        throw `Command ${command} not found`;
    }
  }),
}));

const api = await import("./api");

// jsdom's Blob cannot read its bytes back; the store only needs the type and the bytes.
const png = (type = "image/png") =>
  ({ type, arrayBuffer: async () => new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer }) as unknown as Blob;
const shot = (overrides: Partial<Parameters<typeof api.createScreenshot>[0]> = {}) => ({
  image: png(),
  chartTime: "2024-05-06T15:45",
  timeframe: "H1",
  symbol: "XAUUSD",
  source: "TradingView",
  note: "  ",
  tags: [] as string[],
  ...overrides,
});
const commands = () => calls.map((call) => call.command).filter((c) => c !== "plugin:sql|load");
const batch = () => (calls.find((c) => c.command === "db_transaction")!.args as { statements: { sql: string; values: unknown[] }[] }).statements;

beforeEach(() => {
  calls.length = 0;
  transactionError = null;
  selectRows = [];
});

describe("createScreenshot", () => {
  it.each(["image/gif", "image/webp", ""])("refuses %j before any command", async (type) => {
    await expect(api.createScreenshot(shot({ image: png(type) }))).rejects.toBe("Only PNG or JPG images are supported.");
    expect(commands()).toEqual([]);
  });

  it("sends the bytes with the extension and the chart's month, then writes row and tags in one batch", async () => {
    const id = await api.createScreenshot(shot({ image: png("image/jpeg"), tags: ["trend", " trend ", "", "HTF uptrend"] }));
    expect(id).toBe(40);
    const save = calls.find((c) => c.command === "save_screenshot")!;
    expect(save.headers).toEqual({ "x-ext": "jpg", "x-month": "2024/05" });
    expect(Array.from(save.args as Uint8Array)).toEqual([0x89, 0x50, 0x4e, 0x47]);
    const statements = batch();
    expect(statements[0].values).toEqual(["2024/05/1715000000000000000.png", "2024-05-06T15:45", "H1", "XAUUSD", "TradingView", null]);
    // One delete of links, then tag row and link per distinct trimmed tag.
    expect(statements.slice(1).map((s) => s.values)).toEqual([
      [{ insertIdOf: 0 }],
      ["trend"],
      [{ insertIdOf: 0 }, "trend"],
      ["HTF uptrend"],
      [{ insertIdOf: 0 }, "HTF uptrend"],
    ]);
  });

  it("deletes the saved file again when the batch fails and passes the batch's error on", async () => {
    transactionError = "UNIQUE constraint failed: screenshot_tags.screenshot_id, screenshot_tags.tag_id";
    await expect(api.createScreenshot(shot({ tags: ["Trend", "trend"] }))).rejects.toBe(transactionError);
    expect(commands()).toEqual(["save_screenshot", "db_transaction", "delete_screenshot"]);
    expect(calls.at(-1)!.args).toEqual({ path: "2024/05/1715000000000000000.png" });
  });
});

describe("queries", () => {
  it("lists through the whole chosen day and maps rows to records with their file URL", async () => {
    selectRows = [
      { id: 3, file_path: "2024/05/9.png", chart_time: "2024-05-06T23:59", timeframe: "H1", symbol: "XAUUSD", source: null, note: null, tags: "a\u001fb" },
      { id: 2, file_path: "2024/05/8.jpg", chart_time: "2024-05-06T10:00", timeframe: "H1", symbol: "XAUUSD", source: "MT5", note: "n", tags: null },
    ];
    const found = await api.listScreenshots({ untilDay: "2024-05-06", symbol: "XAUUSD" });
    const select = calls.find((c) => c.command === "plugin:sql|select")!.args as { values: unknown[] };
    expect(select.values).toEqual(["2024-05-06T23:59", null, "XAUUSD", 200]);
    expect(found.map((r) => r.tags)).toEqual([["a", "b"], []]);
    expect(found[0].url).toBe(`asset://localhost/${encodeURIComponent("/data/com.fernquill.journal/screenshots/2024/05/9.png")}`);
  });

  it("reads usage counts with missing values as none", async () => {
    selectRows = [{ trades: 2, analyses: null, drawing: 1 }];
    expect(await api.screenshotUsage(5)).toEqual({ trades: 2, analyses: 0, drawing: true });
  });
});

describe("updates and deletes", () => {
  it("runs no statement for an empty change and numbers the assignments from $2", async () => {
    await api.updateScreenshot(7, {});
    expect(commands()).toEqual([]);
    await api.updateScreenshot(7, { note: "x", chartTime: "2024-05-06T10:00" });
    const exec = calls.find((c) => c.command === "plugin:sql|execute")!.args as { query: string; values: unknown[] };
    expect(exec.query).toBe("UPDATE screenshots SET note = $2, chart_time = $3 WHERE id = $1");
    expect(exec.values).toEqual([7, "x", "2024-05-06T10:00"]);
  });

  it("removes the linked rows and the row in one batch, and only then the file", async () => {
    const record = api.rowToScreenshot(
      { id: 9, file_path: "2024/05/1.png", chart_time: "2024-05-06T10:00", timeframe: "H1", symbol: "XAUUSD", source: null, note: null, tags: null },
      (p) => p,
    );
    await api.deleteScreenshot(record);
    expect(batch().map((s) => s.sql)).toEqual([
      "DELETE FROM screenshot_tags WHERE screenshot_id = $1",
      "DELETE FROM trade_screenshots WHERE screenshot_id = $1",
      "DELETE FROM ai_analyses WHERE screenshot_id = $1",
      "DELETE FROM screenshot_drawings WHERE screenshot_id = $1",
      "DELETE FROM screenshots WHERE id = $1",
    ]);
    expect(commands().slice(-1)).toEqual(["delete_screenshot"]);
  });

  it("keeps the rows deleted when the batch fails: the file stays too", async () => {
    transactionError = "database is locked";
    const record = api.rowToScreenshot(
      { id: 9, file_path: "2024/05/1.png", chart_time: "2024-05-06T10:00", timeframe: "H1", symbol: "XAUUSD", source: null, note: null, tags: null },
      (p) => p,
    );
    await expect(api.deleteScreenshot(record)).rejects.toBe("database is locked");
    expect(commands()).not.toContain("delete_screenshot");
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The native side as the card's steps reach it: every call is recorded, and a
// test may make one command fail.
const calls: Array<{ command: string; args: Record<string, unknown>; journal?: string }> = [];
const BACKUPS = "/home/o'neil/Documents/Fern Quill Backups";
const UUID = "0b6f2a4e-9c1d-4e3a-8f57-2d9c6b1a7e40";
const failing = new Map<string, string>();
vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}, options: { journal?: string } = {}) => {
    calls.push({ command, args, journal: options.journal });
    const failure = failing.get(command);
    if (failure) throw failure;
    if (command === "plugin:sql|load") return args.db;
    // A backup is made in a hidden folder and named when finished.
    if (command === "prepare_backup") return `${BACKUPS}/.in-progress-${UUID} ${args.stamp}`;
    if (command === "finish_backup") return String(args.folder).replace(`.in-progress-${UUID} `, "");
    if (command === "restore_backup")
      return { trades: 2, screenshots: 3, candles: 4, safetyFolder: `${BACKUPS}/2026-03-07 1405 before restore (2)`, journal: "restored-journal" };
    if (command === "plugin:sql|execute") {
      const query = String(args.query);
      if (query.startsWith("INSERT INTO settings") && failing.has("last_backup")) throw failing.get("last_backup");
      if (query.startsWith("VACUUM INTO") && failing.has("vacuum")) throw failing.get("vacuum");
      return [1, 0];
    }
    return null;
  }),
}));

const { setCurrentLocale } = await import("../shell/i18n/lookup");
const { journalMadeHere } = await import("../shell/journal");
const storage = await import("./storage");
const { RESTORED_KEY, backupStamp, restoreBackup, restoredSummaryText, runBackup, sizeText, takeRestoredSummary } = storage;

const sqlCalls = () => calls.filter((c) => c.command === "plugin:sql|execute").map((c) => c.args);

beforeEach(() => {
  calls.length = 0;
  failing.clear();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 7, 14, 5, 30));
});
afterEach(() => {
  vi.useRealTimers();
  setCurrentLocale("en");
});

describe("figures of the storage card", () => {
  it.each([
    [0, "en", "0 KB"],
    [400, "en", "0 KB"],
    [500, "en", "1 KB"],
    [999_999, "en", "1,000 KB"],
    [1_500_000, "en", "1.5 MB"],
    [1_500_000, "id", "1,5 MB"],
    [2_345_000_000, "en", "2.3 GB"],
  ] as const)("%d bytes in %s read %s", (bytes, locale, text) => {
    setCurrentLocale(locale);
    expect(sizeText(bytes)).toBe(text);
  });

  it("sums a restore up with counts in the language's own figures", () => {
    expect(restoredSummaryText({ trades: 1, screenshots: 12345, candles: 0 })).toBe("1 trade · 12,345 screenshots · 0 candles");
    setCurrentLocale("id");
    expect(restoredSummaryText({ trades: 1, screenshots: 12345, candles: 2 })).toBe("1 trade · 12.345 screenshot · 2 candle");
  });

  it("shows the restored summary once", () => {
    sessionStorage.setItem(RESTORED_KEY, "1 trade");
    expect(takeRestoredSummary()).toBe("1 trade");
    expect(takeRestoredSummary()).toBeNull();
  });

  it("names backups by the local minute and a label", () => {
    expect(backupStamp(new Date())).toBe("2026-03-07 1405");
    expect(backupStamp(new Date(), "before restore")).toBe("2026-03-07 1405 before restore");
  });
});

describe("backups", () => {
  it("writes the database copy into the prepared folder, names it and remembers it", async () => {
    const record = await runBackup();
    expect(record).toEqual({ at: new Date().toISOString(), path: `${BACKUPS}/2026-03-07 1405` });
    const [vacuum, remember] = sqlCalls();
    expect(vacuum.query).toBe(`VACUUM INTO '/home/o''neil/Documents/Fern Quill Backups/.in-progress-${UUID} 2026-03-07 1405/fernquill.db'`);
    expect(calls.find((c) => c.command === "prepare_backup")!.args).toEqual({ stamp: "2026-03-07 1405" });
    expect(calls.find((c) => c.command === "finish_backup")!.args).toEqual({ folder: `${BACKUPS}/.in-progress-${UUID} 2026-03-07 1405` });
    expect(remember.values).toEqual(["last_backup", JSON.stringify(record)]);
  });

  it.each(["vacuum", "finish_backup"])("discards the folder when %s fails and remembers nothing", async (step) => {
    failing.set(step, "error returned from database: (code: 13) database or disk is full");
    await expect(runBackup()).rejects.toBe("error returned from database: (code: 13) database or disk is full");
    expect(calls.find((c) => c.command === "discard_backup")!.args).toEqual({ folder: `${BACKUPS}/.in-progress-${UUID} 2026-03-07 1405` });
    expect(sqlCalls().some((c) => String(c.query).startsWith("INSERT INTO settings"))).toBe(false);
  });

  it("restores after preparing the safety folder, which the restore itself completes and names", async () => {
    const steps: string[] = [];
    const entry = { path: "/b/2026-01-01 0900", name: "2026-01-01 0900", createdAt: 0, version: 7, compatible: true, summary: { trades: 0, screenshots: 0, candles: 0 } };
    expect(await restoreBackup(entry, (step) => steps.push(step))).toEqual({ trades: 2, screenshots: 3, candles: 4 });
    expect(steps).toEqual(["safety", "restoring"]);
    expect(calls.map((c) => c.command).filter((c) => c !== "plugin:sql|load" && c !== "journal_id")).toEqual([
      "prepare_backup",
      "restore_backup",
      "plugin:sql|execute",
    ]);
    expect(calls.find((c) => c.command === "prepare_backup")!.args).toEqual({ stamp: "2026-03-07 1405 before restore", linkScreenshots: true });
    expect(calls.find((c) => c.command === "restore_backup")!.args).toEqual({
      folder: entry.path,
      safetyFolder: `${BACKUPS}/.in-progress-${UUID} 2026-03-07 1405 before restore`,
    });
    // The name the restore gave it, not the one it was made under, written
    // into the journal the restore made, the only write this page makes there.
    expect(sqlCalls()[0].values).toEqual([
      "last_backup",
      JSON.stringify({ at: new Date().toISOString(), path: `${BACKUPS}/2026-03-07 1405 before restore (2)` }),
    ]);
    expect(calls.find((c) => c.command === "plugin:sql|execute")!.journal).toBe("restored-journal");
    expect(journalMadeHere()).toBe("restored-journal");
  });

  it("answers a restore that worked even when remembering the safety backup fails", async () => {
    failing.set("last_backup", "error returned from database: (code: 5) database is locked");
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const entry = { path: "/b/x", name: "x", createdAt: 0, version: 7, compatible: true, summary: { trades: 0, screenshots: 0, candles: 0 } };
    await expect(restoreBackup(entry, () => undefined)).resolves.toEqual({ trades: 2, screenshots: 3, candles: 4 });
    expect(logged).toHaveBeenCalled();
  });

  it("restores nothing when the safety folder cannot be made", async () => {
    failing.set("prepare_backup", "Could not copy screenshots: No space left on device");
    const entry = { path: "/b/x", name: "x", createdAt: 0, version: 7, compatible: true, summary: { trades: 0, screenshots: 0, candles: 0 } };
    await expect(restoreBackup(entry, () => undefined)).rejects.toBe("Could not copy screenshots: No space left on device");
    expect(calls.some((c) => c.command === "restore_backup")).toBe(false);
  });
});

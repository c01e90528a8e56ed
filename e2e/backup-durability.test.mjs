// A restore, an erase or a backup before an upgrade cut short by kill -9 at chosen
// steps (the test builds' FERNQUILL_CRASH_AT), then a fresh start of the
// browser host: the journal opens whole, holds the old or the restored
// content and never a mix, and nothing half-made is left behind.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./support/browser.mjs";
import { makeJournal, sqlite } from "./support/journal-file.mjs";
import { dataDir, invokeInPage, makeHome, openApp, startServe } from "./support/serve.mjs";

const DB = "sqlite:fernquill.db";

async function call(page, command, args = {}) {
  const answer = await invokeInPage(page, command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}
const execute = (page, query, values = []) => call(page, "plugin:sql|execute", { db: DB, query, values });
const select = (page, query, values = []) => call(page, "plugin:sql|select", { db: DB, query, values });

function writeShot(home, relative, text) {
  const file = path.join(dataDir(home), "screenshots", relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

/** The journal holds exactly these trades, each screenshot row with its file. */
async function setContent(page, home, notes, shot) {
  await execute(page, "DELETE FROM trades");
  await execute(page, "DELETE FROM screenshots");
  for (const note of notes)
    await execute(page, "INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('2026-01-05T10:00', 'BUY', 1, $1)", [note]);
  await execute(page, "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, '2026-01-05T10:00', 'H1')", [shot]);
  writeShot(home, shot, notes.join());
}

/** The host that `cut` started stops with SIGKILL at its cut point during `command`, never answering it. */
async function killedDuring(cut, command, args) {
  const exited = new Promise((resolve) => cut.serve.process.once("exit", (code, signal) => resolve(signal)));
  const answer = await invokeInPage(cut.page, command, args).then(
    (reply) => reply,
    () => null,
  );
  assert.equal(answer, null, `${command} answered instead of stopping: ${JSON.stringify(answer)}`);
  assert.equal(await exited, "SIGKILL");
}

/** The browser host on `home` with the app open and the journal loaded. */
async function startOn(browser, home, env = {}) {
  const serve = await startServe({ home, env });
  const { context, page } = await openApp(browser, serve);
  await call(page, "plugin:sql|load", { db: DB });
  return { serve, context, page };
}

const backupsOf = (home) => path.join(home, "Documents", "Fern Quill Backups");

describe("a restore cut short", () => {
  let browser, home, backup;
  before(async () => {
    browser = await launchBrowser();
    home = makeHome();
    const { serve, context, page } = await start();
    await setContent(page, home, ["B1", "B2"], "2026/01/b.png");
    const made = await call(page, "prepare_backup", { stamp: "2026-01-01 0900" });
    await execute(page, `VACUUM INTO '${path.join(made, "fernquill.db").replaceAll("'", "''")}'`);
    backup = await call(page, "finish_backup", { folder: made });
    await setContent(page, home, ["A"], "2026/02/a.png");
    await context.close();
    await serve.stop();
  });
  after(async () => {
    await browser?.close();
    rmSync(home, { recursive: true, force: true });
  });

  const start = (env = {}) => startOn(browser, home, env);

  // The step, the journal it leaves, and whether the safety backup was
  // named by then (it is, just before the commit).
  const steps = [
    ["restore-scratch-ready", ["A"], false],
    ["restore-screenshots-copied", ["A"], false],
    ["restore-safety-copied", ["A"], false],
    ["restore-before-commit", ["A"], true],
    ["restore-after-commit", ["B1", "B2"], true],
  ];
  for (const [step, expected, named] of steps) {
    it(`at ${step} leaves ${expected.join(" and ")}`, async () => {
      const cut = await start({ FERNQUILL_CRASH_AT: step });
      let safety;
      try {
        safety = await call(cut.page, "prepare_backup", { stamp: `safety ${step}` });
        await killedDuring(cut, "restore_backup", { folder: backup, safetyFolder: safety });
      } finally {
        await cut.context.close();
        await cut.serve.stop();
      }

      const { serve, context, page } = await start();
      try {
        assert.deepEqual(await select(page, "PRAGMA integrity_check"), [{ integrity_check: "ok" }]);
        const notes = (await select(page, "SELECT notes FROM trades ORDER BY notes")).map((row) => row.notes);
        assert.deepEqual(notes, expected);
        const data = dataDir(home);
        const shots = (await select(page, "SELECT file_path FROM screenshots")).map((row) => row.file_path);
        assert.equal(shots.length, 1);
        for (const shot of shots) assert.ok(existsSync(path.join(data, "screenshots", shot)), shot);
        assert.deepEqual(readdirSync(data).filter((name) => name.startsWith("restore-")), []);
        const restored = readdirSync(path.join(data, "screenshots")).filter((name) => name.startsWith("restored-"));
        for (const folder of restored) assert.ok(shots.some((shot) => shot.startsWith(`${folder}/`)), `${folder} has no rows`);
        // The replaced journal's file goes once the restore committed, also
        // when the restore was cut short before removing it.
        assert.equal(existsSync(path.join(data, "screenshots", "2026", "02", "a.png")), expected[0] === "A");
        // A safety backup is named, and listed, only once complete; one cut
        // short before is gone.
        const listed = (await call(page, "list_backups")).map((entry) => entry.name);
        assert.equal(listed.includes(`safety ${step}`), named, listed.join());
        assert.deepEqual(readdirSync(backupsOf(home)).filter((name) => name.startsWith(".")), []);
        assert.equal(existsSync(safety), false);
        if (expected[0] !== "A") await setContent(page, home, ["A"], "2026/02/a.png");
      } finally {
        await context.close();
        await serve.stop();
      }
    });
  }
});

describe("an erase cut short", () => {
  let browser, home;
  before(async () => {
    browser = await launchBrowser();
    home = makeHome();
  });
  after(async () => {
    await browser?.close();
    rmSync(home, { recursive: true, force: true });
  });

  const start = (env = {}) => startOn(browser, home, env);

  // The step, and whether the erase had committed by then.
  for (const [step, committed] of [["erase-noted", false], ["erase-committed", true]]) {
    it(`at ${step} leaves ${committed ? "the erased journal without its files" : "the journal with its files"}`, async () => {
      const cut = await start({ FERNQUILL_CRASH_AT: step });
      try {
        await setContent(cut.page, home, ["A"], "2026/02/a.png");
        const statements = [{ sql: "DELETE FROM screenshots" }, { sql: "DELETE FROM trades" }];
        await killedDuring(cut, "db_transaction", { statements, replacesJournal: "erase" });
      } finally {
        await cut.context.close();
        await cut.serve.stop();
      }

      const { serve, context, page } = await start();
      try {
        const notes = (await select(page, "SELECT notes FROM trades")).map((row) => row.notes);
        assert.deepEqual(notes, committed ? [] : ["A"]);
        const data = dataDir(home);
        assert.equal(existsSync(path.join(data, "screenshots", "2026", "02", "a.png")), !committed);
        assert.deepEqual(readdirSync(data).filter((name) => name.startsWith("erase-")), []);
      } finally {
        await context.close();
        await serve.stop();
      }
    });
  }
});

describe("a backup cut short", () => {
  let browser, home;
  before(async () => {
    browser = await launchBrowser();
    home = makeHome();
  });
  after(async () => {
    await browser?.close();
    rmSync(home, { recursive: true, force: true });
  });

  it("leaves no folder in the backups folder after the next start", async () => {
    writeShot(home, "2026/01/a.png", "png");
    const cut = await startServe({ home, env: { FERNQUILL_CRASH_AT: "backup-screenshots-copied" } });
    try {
      const { page } = await openApp(browser, cut);
      const exited = new Promise((resolve) => cut.process.once("exit", (code, signal) => resolve(signal)));
      const answer = await invokeInPage(page, "prepare_backup", { stamp: "2026-01-01 0900" }).catch(() => null);
      assert.equal(answer, null, `the backup answered instead of stopping: ${JSON.stringify(answer)}`);
      assert.equal(await exited, "SIGKILL");
      assert.equal(readdirSync(backupsOf(home)).length, 1);
    } finally {
      await cut.stop();
    }
    const serve = await startServe({ home });
    try {
      assert.deepEqual(readdirSync(backupsOf(home)), []);
    } finally {
      await serve.stop();
    }
  });
});

describe("a backup before an upgrade cut short", () => {
  let browser, home;
  before(async () => {
    browser = await launchBrowser();
    home = makeHome();
    mkdirSync(dataDir(home), { recursive: true });
    makeJournal(
      path.join(dataDir(home), "fernquill.db"),
      5,
      "INSERT INTO trades (opened_at, direction, entry, stop_loss, take_profit, notes) VALUES ('t', 'BUY', 1, 0, 2, 'v5');",
    );
    writeShot(home, "2025/03/a.png", "png");
  });
  after(async () => {
    await browser?.close();
    rmSync(home, { recursive: true, force: true });
  });

  const upgradeBackups = () =>
    existsSync(backupsOf(home)) ? readdirSync(backupsOf(home)).filter((name) => name.includes("before update")) : [];
  const storedVersion = (file) =>
    sqlite(file, "SELECT MAX(version) AS v FROM migration_ledger WHERE success = 1")[0].v;

  for (const step of ["pre-update-screenshots-copied", "pre-update-database-copied"]) {
    it(`at ${step} leaves the journal unmigrated and no backup that looks finished`, async () => {
      await assert.rejects(startServe({ home, env: { FERNQUILL_CRASH_AT: step } }), /exited/);
      assert.equal(storedVersion(path.join(dataDir(home), "fernquill.db")), 5);
      // Only a hidden backup in progress, never one under its own name.
      const left = upgradeBackups();
      assert.ok(left.length > 0);
      for (const name of left) assert.match(name, /^\.in-progress-/);
    });
  }

  it("is made again at the next start, verified, before the journal is migrated", async () => {
    const serve = await startServe({ home });
    try {
      const made = upgradeBackups();
      assert.equal(made.length, 1, made.join());
      assert.doesNotMatch(made[0], /^\./);
      const folder = path.join(backupsOf(home), made[0]);
      assert.deepEqual(readdirSync(folder).sort(), ["fernquill.db", "screenshots"]);
      assert.equal(storedVersion(path.join(folder, "fernquill.db")), 5);
      assert.deepEqual(sqlite(path.join(folder, "fernquill.db"), "SELECT notes FROM trades"), [{ notes: "v5" }]);
      assert.ok(existsSync(path.join(folder, "screenshots", "2025", "03", "a.png")));

      const { context, page } = await openApp(browser, serve);
      await call(page, "plugin:sql|load", { db: DB });
      assert.deepEqual(await select(page, "SELECT MAX(version) AS v FROM migration_ledger"), [{ v: 7 }]);
      await context.close();
    } finally {
      await serve.stop();
    }
  });
});

// A restore under way, held as its transaction begins (the test builds'
// FERNQUILL_HOLD_AT), while a page of another browser works on: a restore
// that then does not commit tells that page nothing and its screenshot is
// saved; a page that loads meanwhile lets the restore complete and opens the
// journal it made; a trade saved meanwhile, held past the connection's busy
// wait, is refused in words once the restore committed, never with SQLite's
// "database is locked".
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { makeBackupWithABrokenLink } from "./support/journal-file.mjs";
import { backUp, select, setSetting, sql } from "./support/journal-sql.mjs";
import { recordReplacedOverlay, replacedOverlaySeen } from "./support/replaced-journal.mjs";
import { dataDir, openApp, pasteDrawnChart } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "fq-replacement-hold-"));
const HOLD = path.join(scratch, "replacement.held");
const TRADE =
  "INSERT INTO trades (id, opened_at, symbol, direction, entry, stop_loss, take_profit, notes) VALUES ($1, '2026-01-05T10:00', 'XAUUSD', 'BUY', 2650, 2640, 2670, $2)";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe("a restore under way and a page of another browser", { timeout: 600000 }, () => {
  const app = appSession({ accounts: true, env: { FERNQUILL_HOLD_AT: "replacement-begun", FERNQUILL_HOLD_FILE: HOLD } });
  let page, base, backups;
  let stamps = 0;

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "replacement-edges@example.com" });
    base = page.url().split("#")[0];
    backups = path.join(app.serve.home, "Documents", "Fern Quill Backups");
  });
  after(() => rmSync(scratch, { recursive: true, force: true }));

  /** Trades A and B, a backup of them (its folder's name), then trade C. */
  async function startJournal() {
    for (const table of ["trade_rule_checks", "trade_screenshots", "screenshot_tags", "trades", "screenshots"])
      await sql(page, `DELETE FROM ${table}`);
    await setSetting(page, "onboarding_done", "true");
    await sql(page, TRADE, [1, "A"]);
    await sql(page, TRADE, [2, "B"]);
    const label = `2026-02-${String(++stamps).padStart(2, "0")} 1000 edges`;
    await backUp(page, label);
    await sql(page, TRADE, [3, "C"]);
    return label;
  }

  /** The first page starts restoring `label` from Settings, as a trader does; answers once it is held, under way. */
  async function restoreHeld(label) {
    await page.goto(`${base}#/settings`);
    await page.getByRole("heading", { name: "Data & Storage" }).waitFor();
    await page.getByRole("button", { name: "Restore…" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("radio").filter({ hasText: label }).click();
    await dialog.getByRole("button", { name: "Restore", exact: true }).click();
    for (let tries = 0; !existsSync(HOLD); tries++) {
      assert.ok(tries < 2400, "the restore never began its transaction");
      await sleep(50);
    }
    return dialog;
  }

  const release = () => rmSync(HOLD, { force: true });

  /** A page of a browser of its own at `route`, counting its loads. */
  async function otherPage(route, heading) {
    const { context, page: other } = await openApp(app.browser, app.serve);
    await other.goto(`${base}${route}`);
    await other.getByRole("heading", { name: heading, level: 1, exact: true }).waitFor();
    const loads = { count: 0 };
    other.on("load", () => loads.count++);
    await recordReplacedOverlay(other);
    return { other, loads, close: () => context.close() };
  }

  it("a restore that does not commit tells the other page nothing, and the screenshot it adds meanwhile is saved", async () => {
    await startJournal();
    // A backup whose rows break a link between tables: refused at its commit.
    const name = "2020-01-01 1200 broken link";
    const folder = path.join(backups, name);
    makeBackupWithABrokenLink(folder, path.join(dataDir(app.serve.home), "account-owner"));
    const second = await otherPage("#/timeline", "Timeline Chart");
    try {
      const journalNow = () => second.other.evaluate(async () => (await fetch("ipc/journal_id", { method: "POST", body: "{}" })).json());
      const { journal: opened } = await journalNow();
      const dialog = await restoreHeld(name);
      const { other } = second;
      await pasteDrawnChart(other, "XAUUSD_2026-01-05_10-00.png");
      const upload = other.getByRole("dialog", { name: "Add Screenshot" });
      await upload.getByRole("img").waitFor();
      const saved = other.waitForRequest((request) => request.url().endsWith("/ipc/save_screenshot"));
      await upload.getByRole("button", { name: "Save Screenshot" }).click();
      await saved;
      release();

      await dialog.getByTestId("restore-failure").getByText("This backup is damaged and was not restored.", { exact: true }).waitFor();
      await upload.waitFor({ state: "detached" });
      const [{ file_path: stored }] = await select(other, "SELECT file_path FROM screenshots ORDER BY id DESC LIMIT 1");
      assert.ok(existsSync(path.join(dataDir(app.serve.home), "screenshots", stored)), "the saved screenshot has its file");
      assert.equal(await replacedOverlaySeen(other), null);
      assert.equal(await other.getByTestId("journal-reloaded").count(), 0);
      assert.equal(second.loads.count, 0, "the other page reloaded");
      assert.equal((await journalNow()).journal, opened);
    } finally {
      release();
      rmSync(folder, { recursive: true, force: true });
      await second.close();
      await page.goto(`${base}#/`);
    }
  });

  it("a page that loads while the restore runs lets it complete, and opens the journal it made", async () => {
    const label = await startJournal();
    const second = await otherPage("#/journal", "Journal");
    try {
      const reloaded = page.waitForEvent("load", { timeout: 120000 });
      reloaded.catch(() => {}); // awaited below; a failure before that is the one to tell
      await restoreHeld(label);
      const loaded = second.other.waitForResponse((response) => response.url().endsWith("/ipc/plugin%3Asql%7Cload"));
      await second.other.reload({ waitUntil: "commit" });
      assert.equal((await loaded).ok(), true);
      release();
      await reloaded;
      await page
        .getByTestId("storage-message")
        .getByText("Backup restored: 2 trades · 0 screenshots · 0 candles. Your previous data was backed up first.")
        .waitFor();
      assert.deepEqual(await select(page, "SELECT notes FROM trades ORDER BY id"), [{ notes: "A" }, { notes: "B" }]);
      // The page that loaded meanwhile opened the restored journal: it has nothing to say about it.
      await second.other.getByRole("heading", { name: "Journal", level: 1, exact: true }).waitFor();
      assert.deepEqual(await select(second.other, "SELECT notes FROM trades ORDER BY id"), [{ notes: "A" }, { notes: "B" }]);
      assert.equal(await second.other.getByTestId("journal-reloaded").count(), 0);
    } finally {
      release();
      await second.close();
    }
  });

  it("a trade saved while the restore runs past the busy wait is refused in words once it committed", async () => {
    const label = await startJournal();
    const second = await otherPage("#/journal/3", "Edit Trade");
    try {
      const { other } = second;
      await other.getByPlaceholder("What went well, what to do differently next time…").fill("edited meanwhile");
      const reloadedHere = page.waitForEvent("load", { timeout: 120000 });
      await restoreHeld(label);
      const reloadedThere = other.waitForEvent("load", { timeout: 120000 });
      // Awaited below; a failure before that is the one to tell.
      for (const reload of [reloadedHere, reloadedThere]) reload.catch(() => {});
      const sent = other.waitForRequest((request) => request.url().endsWith("/ipc/db_transaction"));
      await other.getByRole("button", { name: "Save Changes" }).click();
      await sent;
      // Longer than a connection waits for SQLite's write lock.
      await sleep(6000);
      assert.doesNotMatch(await other.locator("body").innerText(), /database is locked|error returned from database/);
      release();
      await reloadedHere;
      await reloadedThere;
      const said = await replacedOverlaySeen(other);
      assert.ok(said?.includes("It was restored from a backup there. What this window was saving was not written."), said);
      await other.getByTestId("journal-reloaded").waitFor();
      assert.deepEqual(await select(page, "SELECT notes FROM trades ORDER BY id"), [{ notes: "A" }, { notes: "B" }]);
    } finally {
      release();
      await second.close();
    }
  });
});

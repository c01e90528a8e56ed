// The data storage card in the browser host, signed in against the
// development account server: back up, restore with its one-time summary,
// reset the settings, and erase everything in English and in Indonesian.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { makeBackupWithABrokenLink, sqlite } from "./support/journal-file.mjs";
import { dataDir } from "./support/serve.mjs";
import { select, setSetting, sql } from "./support/journal-sql.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const EMAIL = "keeper@example.com";
const PASSWORD = "goldbug2026";
const DEFAULT_KEYS = [
  "active_sessions", "ai_base_url", "ai_model", "ai_provider", "broker_timezone", "default_timeframe",
  "lock_logging", "max_losses_per_day", "max_trades_per_day", "min_rr", "symbol", "theme",
];

const count = async (page, table) => (await select(page, `SELECT COUNT(*) AS n FROM ${table}`))[0].n;

describe("data storage card", () => {
  const app = appSession({ accounts: true });
  let accounts, serve, page, backups;

  async function addTrade(note) {
    await sql(page, "INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('2026-01-05T10:00', 'BUY', 2650, $1)", [note]);
  }
  async function addScreenshot(relative) {
    await sql(page, "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, '2026-01-05T10:00', 'H1')", [relative]);
    const file = path.join(dataDir(serve.home), "screenshots", relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, "png");
  }
  async function openSettings() {
    await page.goto(`${page.url().split("#")[0]}#/settings`);
    await page.getByRole("heading", { name: /^(Data & Storage|Data & Penyimpanan)$/ }).waitFor();
  }
  /** Clicks and waits for the page to load again. */
  async function clickAndReload(locator) {
    const reloaded = page.waitForEvent("load");
    await locator.click();
    await reloaded;
  }

  before(async () => {
    ({ accounts, serve, page } = app);
    backups = path.join(serve.home, "Documents", "Fern Quill Backups");
    await signUpAndEnter(page, accounts, { email: EMAIL, password: PASSWORD, name: "Kim Keeper" });
  });

  it("backs up, lists the backup and restores it with its summary shown once", async () => {
    await addTrade("kept");
    await addScreenshot("2026/01/chart.png");
    await openSettings();
    // The figures arrive after the card; a busy machine shows the dash a while longer.
    await page.getByTestId("library-size").filter({ hasText: /^1 screenshot · 1 trade · 0 candles · \d+ KB$/ }).waitFor();
    await page.getByRole("button", { name: "Back Up Now" }).click();
    const message = page.getByTestId("storage-message");
    await message.getByText("Backup saved: database and all screenshots.").waitFor();
    await page.getByText(/^Last backup: .* · saved to Documents › Fern Quill Backups$/).waitFor();

    await addTrade("after the backup");
    await page.getByRole("button", { name: "Restore…" }).click();
    const dialog = page.getByRole("dialog");
    const option = dialog.getByRole("radio");
    await option.first().waitFor();
    assert.equal(await option.count(), 1);
    assert.equal(await option.getAttribute("aria-checked"), "true");
    assert.match(await option.textContent(), /1 trade · 1 screenshot · 0 candles/);
    await clickAndReload(dialog.getByRole("button", { name: "Restore", exact: true }));

    await message.getByText("Backup restored: 1 trade · 1 screenshot · 0 candles. Your previous data was backed up first.").waitFor();
    assert.match(page.url(), /#\/settings$/);
    assert.deepEqual(await select(page, "SELECT notes FROM trades"), [{ notes: "kept" }]);
    const [shot] = await select(page, "SELECT file_path FROM screenshots");
    assert.match(shot.file_path, /^restored-[0-9a-f-]{36}\/\d+\.png$/);
    assert.ok(existsSync(path.join(dataDir(serve.home), "screenshots", shot.file_path)));
    assert.equal(existsSync(path.join(dataDir(serve.home), "screenshots", "2026", "01", "chart.png")), false);

    // The data replaced is in the safety backup, which is now the last backup.
    const safety = readdirSync(backups).find((name) => name.endsWith(" before restore"));
    assert.ok(safety, readdirSync(backups).join());
    assert.deepEqual(sqlite(path.join(backups, safety, "fernquill.db"), "SELECT COUNT(*) AS n FROM trades"), [{ n: 2 }]);
    const last = JSON.parse((await select(page, "SELECT value FROM settings WHERE key = 'last_backup'"))[0].value);
    assert.equal(last.path, path.join(backups, safety));

    await page.reload();
    await page.getByRole("heading", { name: "Data & Storage" }).waitFor();
    await page.getByTestId("library-size").getByText(/screenshot/).waitFor();
    assert.equal(await message.count(), 0);
  });

  // A backup of this account whose rows break a link between tables: the
  // restore refuses it at the commit with SQLite's words, which the dialog
  // keeps under its details.
  for (const [language, labels] of [
    ["en", { open: "Restore…", confirm: "Restore", refused: "This backup is damaged and was not restored.", details: "Error details" }],
    ["id", { open: "Pulihkan…", confirm: "Pulihkan", refused: "Backup ini rusak dan tidak dipulihkan.", details: "Detail kesalahan" }],
  ]) {
    it(`words a refused restore in ${language}, SQLite's own text only under the details`, async () => {
      const name = `2020-01-01 1200 damaged ${language}`;
      const folder = path.join(backups, name);
      makeBackupWithABrokenLink(folder, path.join(dataDir(serve.home), "account-owner"));
      const notes = await select(page, "SELECT notes FROM trades ORDER BY id");
      try {
        await setSetting(page, "language", language);
        await page.reload();
        await openSettings();
        await page.getByRole("button", { name: labels.open }).click();
        const dialog = page.getByRole("dialog");
        await dialog.getByRole("radio").filter({ hasText: name }).click();
        await dialog.getByRole("button", { name: labels.confirm, exact: true }).click();
        const refusal = dialog.getByTestId("restore-failure");
        await refusal.getByText(labels.refused, { exact: true }).waitFor();
        await refusal.getByText(labels.details).click();
        assert.match(await refusal.locator("details pre").textContent(), /\(code: 787\) FOREIGN KEY constraint failed/);
        const outsideDetails = await dialog.evaluate((node) => {
          const copy = node.cloneNode(true);
          copy.querySelectorAll("details").forEach((details) => details.remove());
          return copy.textContent;
        });
        assert.doesNotMatch(outsideDetails, /code: 787|FOREIGN KEY|error returned from database/);
        assert.deepEqual(await select(page, "SELECT notes FROM trades ORDER BY id"), notes);
      } finally {
        rmSync(folder, { recursive: true, force: true });
        await setSetting(page, "language", "en");
        await page.reload();
      }
    });
  }

  // The safety backup cannot take the journal's screenshots (a file stands
  // where their folder belongs): nothing is restored, and the dialog says so.
  for (const [language, labels] of [
    ["en", { open: "Restore…", confirm: "Restore", words: "Your current data couldn’t be backed up first, so nothing was restored." }],
    ["id", { open: "Pulihkan…", confirm: "Pulihkan", words: "Data Anda saat ini tidak bisa di-backup lebih dulu, jadi tidak ada yang dipulihkan." }],
  ]) {
    it(`words a safety backup that could not be made in ${language}, its own text only under the details`, async () => {
      const screenshots = path.join(dataDir(serve.home), "screenshots");
      const aside = `${screenshots}.aside`;
      if (existsSync(screenshots)) renameSync(screenshots, aside);
      writeFileSync(screenshots, "not a folder");
      const notes = await select(page, "SELECT notes FROM trades ORDER BY id");
      const backupsBefore = readdirSync(backups).sort();
      try {
        await setSetting(page, "language", language);
        await page.reload();
        await openSettings();
        await page.getByRole("button", { name: labels.open }).click();
        const dialog = page.getByRole("dialog");
        await dialog.getByRole("radio").first().waitFor();
        await dialog.getByRole("button", { name: labels.confirm, exact: true }).click();
        const refusal = dialog.getByTestId("restore-failure");
        await refusal.getByText(labels.words, { exact: true }).waitFor();
        assert.match(await refusal.locator("details pre").textContent(), /^Could not copy screenshots: /m);
        const outsideDetails = await dialog.evaluate((node) => {
          const copy = node.cloneNode(true);
          copy.querySelectorAll("details").forEach((details) => details.remove());
          return copy.textContent;
        });
        assert.doesNotMatch(outsideDetails, /Could not copy|Not a directory/);
        assert.deepEqual(await select(page, "SELECT notes FROM trades ORDER BY id"), notes);
        assert.deepEqual(readdirSync(backups).sort(), backupsBefore);
      } finally {
        rmSync(screenshots, { force: true });
        if (existsSync(aside)) renameSync(aside, screenshots);
        await setSetting(page, "language", "en");
        await page.reload();
      }
    });
  }

  it("resets the settings, keeping the three kept ones", async () => {
    await setSetting(page, "theme", "dark");
    await setSetting(page, "custom_pairs", '["BTCUSD"]');
    await setSetting(page, "journal_review:all:week", "{}");
    await openSettings();
    await page.getByRole("button", { name: "Reset Settings" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("heading", { name: "Reset all settings?" }).waitFor();
    await clickAndReload(dialog.getByRole("button", { name: "Reset Settings" }));
    assert.match(page.url(), /#\/$/);
    const keys = (await select(page, "SELECT key FROM settings ORDER BY key")).map((row) => row.key);
    assert.deepEqual(keys, [...DEFAULT_KEYS, "custom_pairs", "last_backup", "onboarding_done"].sort());
    assert.deepEqual(await select(page, "SELECT value FROM settings WHERE key = 'theme'"), [{ value: "system" }]);
    assert.equal(await count(page, "trades"), 1);
  });

  for (const [language, labels] of [
    ["en", { erase: "Erase All Data", confirm: "Erase Everything", word: "  delete ", other: "HAPUS" }],
    ["id", { erase: "Hapus Semua Data", confirm: "Hapus Semuanya", word: "hapus", other: "DELETE" }],
  ]) {
    it(`erases everything with the typed word in ${language} and keeps the backups`, async () => {
      await setSetting(page, "onboarding_done", "true");
      await setSetting(page, "language", language);
      await addTrade("to be erased");
      await addScreenshot("2026/03/erased.png");
      await sql(page, "INSERT INTO candles VALUES ('XAUUSD', 'H1', 1700000000, 1, 2, 0.5, 1.5, NULL)");
      const backupsBefore = readdirSync(backups).sort();
      await page.reload();
      await openSettings();
      await page.getByRole("button", { name: labels.erase }).click();
      const dialog = page.getByRole("dialog");
      const confirm = dialog.getByRole("button", { name: labels.confirm });
      const typed = dialog.getByRole("textbox");
      await typed.fill(labels.other);
      assert.equal(await confirm.isDisabled(), true);
      await typed.fill(labels.word);
      await clickAndReload(confirm);

      for (const table of ["trades", "screenshots", "candles", "trade_screenshots"]) assert.equal(await count(page, table), 0, table);
      // Counters start again from 1. (The language setting went with the rest,
      // so the reloaded frame words the default rules in the system's language.)
      const rules = await select(page, "SELECT id FROM rules ORDER BY position");
      assert.deepEqual(rules.map((rule) => rule.id), [1, 2, 3, 4, 5, 6]);
      assert.equal(await count(page, "setups"), 4);
      const keys = (await select(page, "SELECT key FROM settings ORDER BY key")).map((row) => row.key);
      assert.deepEqual(keys, DEFAULT_KEYS);
      assert.equal(existsSync(path.join(dataDir(serve.home), "screenshots")), false);
      assert.deepEqual(readdirSync(backups).sort(), backupsBefore);
    });
  }
});

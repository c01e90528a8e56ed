// Two pages of the browser host on one journal, and the journal replaced in
// one of them (restored from a backup, reset, erased), whose ids are then
// handed out again. Nothing the other page writes for the journal it opened
// reaches the new one, whether its edit was open, its save was on the way or
// its upload was: it says so in the dictionary's words, naming the change and
// the typing it loses, and reloads. A page of the same browser learns of the
// replacement at once, a page of another browser when it next looks, and the
// page that replaced it says nothing. After the reload a page says it once,
// in the language it showed, over any dialog it opens.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { backUp, select, setSetting, sql } from "./support/journal-sql.mjs";
import { recordReplacedOverlay, replacedOverlaySeen } from "./support/replaced-journal.mjs";
import { dataDir, openApp, pasteDrawnChart } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const TRADE =
  "INSERT INTO trades (id, opened_at, symbol, direction, entry, stop_loss, take_profit, notes) VALUES ($1, $2, 'XAUUSD', 'BUY', 2650, 2640, 2670, $3)";
const TITLE = "This journal was replaced in another window";
// How the second page names the change over itself, and after its reload, by language.
const SAID = {
  en: {
    over: {
      restore: "It was restored from a backup there.",
      reset: "Its settings were reset there.",
      erase: "It was erased there.",
    },
    after: {
      restore: "This window reloaded: its journal was restored from a backup in another window.",
      reset: "This window reloaded: its journal’s settings were reset in another window.",
      erase: "This window reloaded: its journal was erased in another window.",
    },
    notWritten: "What this window was saving was not written.",
    notWrittenThen: "What it was saving then was not written.",
    typedLost: "Anything typed in this window and not saved won’t be kept.",
    typedNotKept: "Anything typed in this window and not saved was not kept.",
    dismiss: "Dismiss",
  },
  id: {
    after: { reset: "Jendela ini dimuat ulang: pengaturan jurnalnya direset di jendela lain." },
    dismiss: "Tutup",
  },
};

// Which trade the other page has open: the one whose id the trade logged after
// the replacement takes (a restore brings the backup's counters back, an erase
// starts them again), or for a reset, which keeps the trades, that trade itself.
const ACTIONS = {
  restore: { edited: 3, after: "D, logged after the restore" },
  reset: { edited: 3, after: "C" },
  erase: { edited: 1, after: "D, logged after the erase" },
};

describe("a journal replaced under a second page", { timeout: 600000 }, () => {
  const app = appSession({ accounts: true });
  let page, base;
  let cases = 0;

  const files = () => {
    const folder = path.join(dataDir(app.serve.home), "screenshots");
    return existsSync(folder) ? readdirSync(folder, { recursive: true }).filter((entry) => /\.(png|jpg)$/.test(entry)) : [];
  };

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "two-pages@example.com" });
    base = page.url().split("#")[0];
  });

  /** The journal as each case starts it: trades A and B, a backup of them, then trade C. */
  async function startJournal() {
    for (const table of ["trade_rule_checks", "trade_screenshots", "screenshot_tags", "ai_analyses", "screenshot_drawings", "trades", "screenshots"])
      await sql(page, `DELETE FROM ${table}`);
    await sql(page, "DELETE FROM sqlite_sequence");
    await setSetting(page, "onboarding_done", "true");
    await sql(page, TRADE, [1, "2026-01-05T10:00", "A"]);
    await sql(page, TRADE, [2, "2026-01-05T11:00", "B"]);
    const label = `2026-01-${String(++cases).padStart(2, "0")} 1000 two pages`;
    await backUp(page, label);
    await sql(page, TRADE, [3, "2026-01-05T12:00", "C"]);
    return label;
  }

  /** Clicks and waits for the page to load again. */
  async function clickAndReload(on, locator) {
    const reloaded = on.waitForEvent("load");
    await locator.click();
    await reloaded;
  }

  /** The first page replaces the journal from the settings page, as a trader does. */
  async function replace(action, label) {
    await page.goto(`${base}#/settings`);
    await page.getByRole("heading", { name: "Data & Storage" }).waitFor();
    if (action === "restore") {
      await page.getByRole("button", { name: "Restore…" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("radio").filter({ hasText: label }).click();
      await clickAndReload(page, dialog.getByRole("button", { name: "Restore", exact: true }));
    } else if (action === "reset") {
      await page.getByRole("button", { name: "Reset Settings" }).click();
      await clickAndReload(page, page.getByRole("dialog").getByRole("button", { name: "Reset Settings" }));
    } else {
      await page.getByRole("button", { name: "Erase All Data" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("textbox").fill("DELETE");
      await clickAndReload(page, dialog.getByRole("button", { name: "Erase Everything" }));
    }
    await setSetting(page, "onboarding_done", "true");
    if (action !== "reset") {
      const [{ id }] = await select(page, "SELECT COALESCE(MAX(id), 0) + 1 AS id FROM trades");
      // The new journal hands out the id again (only a reset keeps the trades).
      assert.equal(id, ACTIONS[action].edited);
      await sql(page, "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, notes) VALUES ('2026-02-01T09:00', 'XAUUSD', 'SELL', 1, 2, 0.5, $1)", [ACTIONS[action].after]);
    }
    // This page made the new journal: it says nothing about it.
    assert.equal(await page.getByTestId("journal-reloaded").count(), 0);
  }

  // The title each route's page shows once it has loaded, and so listens for what a trader does on it.
  const TITLES = { "#/journal": "Journal", "#/timeline": "Timeline Chart" };

  /**
   * The second page, in a browser of its own, that does not look at its
   * journal meanwhile: asleep, or not yet due to look. `calls` are held back
   * until released, as a request on its way.
   */
  async function secondPage(route) {
    const { context, page: other } = await openApp(app.browser, app.serve);
    await other.goto(`${base}${route}`);
    // The sidebar shows before the route's page has loaded its module and data.
    await other.getByRole("heading", { name: TITLES[route], exact: true, level: 1 }).waitFor();
    await other.route("**/ipc/journal_id", (call) => call.abort());
    const held = [];
    let holding = null;
    return {
      other,
      close: () => context.close(),
      async hold(command) {
        holding = command;
        await other.route(`**/ipc/${command}`, (call) => (holding ? held.push(call) : call.continue()));
      },
      async whenHeld() {
        for (let tries = 0; held.length === 0; tries++) {
          assert.ok(tries < 400, `the page never sent ${holding}`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      },
      /** The page's next write, refused for the journal it was made for. */
      refusal: () =>
        other.waitForResponse(async (response) => response.status() === 400 && (await response.text()).includes('"journalReplaced"')),
      async release() {
        holding = null;
        for (const call of held.splice(0)) await call.continue();
      },
      /** Lets the page look at its journal again, as it does once it reloads. */
      letLook: () => other.unroute("**/ipc/journal_id"),
    };
  }

  /**
   * The second page's `write` is refused: it says so over the page, naming the
   * change and, when it was typed into, the typing it loses, then reloads and
   * says it once more.
   */
  async function refusedWhen(second, action, { typed }, write) {
    const { other } = second;
    const { over, after, notWritten, notWrittenThen, typedLost, typedNotKept } = SAID.en;
    const reloaded = other.waitForEvent("load");
    const refused = second.refusal();
    await recordReplacedOverlay(other);
    await write();
    await refused;
    await second.letLook();
    await reloaded;
    const said = await replacedOverlaySeen(other);
    assert.ok(said?.startsWith(TITLE), said);
    assert.ok(said.includes(`${over[action]} ${notWritten}`), said);
    assert.equal(said.includes(typedLost), typed, said);
    const notice = [after[action], notWrittenThen, ...(typed ? [typedNotKept] : [])].join(" ");
    await other.getByTestId("journal-reloaded").getByText(notice, { exact: true }).waitFor();
    assert.equal(await other.getByTestId("journal-replaced").count(), 0);
  }

  async function openEdit(second, id) {
    await second.other.goto(`${base}#/journal/${id}`);
    await second.other.getByRole("heading", { name: "Edit Trade" }).waitFor();
    await second.other.getByPlaceholder("What went well, what to do differently next time…").fill("edited in page 2");
  }

  async function tradesAfter(action) {
    const rows = await select(page, "SELECT id, notes FROM trades ORDER BY id");
    assert.deepEqual(rows.find((row) => row.id === ACTIONS[action].edited), { id: ACTIONS[action].edited, notes: ACTIONS[action].after });
    assert.ok(!rows.some((row) => row.notes === "edited in page 2"), JSON.stringify(rows));
  }

  for (const action of Object.keys(ACTIONS)) {
    it(`${action}: a trade's edit left open is not saved over the trade that took its id`, async () => {
      const label = await startJournal();
      const second = await secondPage("#/journal");
      try {
        await openEdit(second, ACTIONS[action].edited);
        await replace(action, label);
        await refusedWhen(second, action, { typed: true }, () => second.other.getByRole("button", { name: "Save Changes" }).click());
        await tradesAfter(action);
      } finally {
        await second.close();
      }
    });

    it(`${action}: a trade's save on its way when the journal was replaced writes nothing`, async () => {
      const label = await startJournal();
      const second = await secondPage("#/journal");
      try {
        await openEdit(second, ACTIONS[action].edited);
        await second.hold("db_transaction");
        await second.other.getByRole("button", { name: "Save Changes" }).click();
        await second.whenHeld();
        await replace(action, label);
        await refusedWhen(second, action, { typed: true }, () => second.release());
        await tradesAfter(action);
      } finally {
        await second.close();
      }
    });

    it(`${action}: an upload on its way when the journal was replaced leaves neither a row nor its file`, async () => {
      const label = await startJournal();
      const second = await secondPage("#/timeline");
      try {
        const before = new Set(files());
        await pasteDrawnChart(second.other, "XAUUSD_2026-01-05_10-00.png");
        const dialog = second.other.getByRole("dialog", { name: "Add Screenshot" });
        await dialog.getByRole("img").waitFor();
        // The file is written; its row is on the way.
        await second.hold("db_transaction");
        await dialog.getByRole("button", { name: "Save Screenshot" }).click();
        await second.whenHeld();
        assert.equal(files().filter((file) => !before.has(file)).length, 1);
        await replace(action, label);
        // Nothing was typed: a pasted screenshot is not typing.
        await refusedWhen(second, action, { typed: false }, () => second.release());
        assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM screenshots"), [{ n: 0 }]);
        assert.deepEqual(files().filter((file) => !before.has(file)), [], "the file whose row was refused went again");
      } finally {
        await second.close();
      }
    });
  }

  describe("a page that only shows the journal", () => {
    after(async () => {
      await page.goto(`${base}#/`);
    });

    /**
     * The notice after the reload stays over a dialog the page opens at once,
     * and goes when dismissed, while the dialog stays usable.
     */
    async function noticeOverDialog(shown, dismiss) {
      const notice = shown.getByTestId("journal-reloaded");
      await shown.getByRole("button", { name: "Log Trade" }).first().click();
      const dialog = shown.getByRole("dialog", { name: "Pre-Trade Checklist" });
      await dialog.waitFor();
      const onTop = await notice.evaluate((element) => {
        const box = element.getBoundingClientRect();
        return element.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
      });
      assert.ok(onTop, "the notice is covered by the dialog");
      await notice.getByRole("button", { name: dismiss }).click({ timeout: 5000 });
      assert.equal(await notice.count(), 0);
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
    }

    // The pages show the journal in `language`; a reset takes the language
    // setting, so they reload in English, but say why in the language they showed.
    // (An erase is left to the writes above: a page that reloads at once could
    // find the erased journal before the first page marks its setup done.)
    for (const [action, language] of [
      ["restore", "en"],
      ["reset", "id"],
    ]) {
      it(`${action} (${language}): reloads at once in the same browser, and when it next looks in another, saying how once`, async () => {
        const label = await startJournal();
        await setSetting(page, "language", language);
        const sameBrowser = await page.context().newPage();
        const { context, page: otherBrowser } = await openApp(app.browser, app.serve);
        try {
          for (const shown of [sameBrowser, otherBrowser]) {
            await shown.goto(`${base}#/journal`);
            await shown.getByRole("heading", { name: language === "en" ? "Journal" : "Jurnal", exact: true }).waitFor();
          }
          // The page that replaces the journal goes on in English.
          await setSetting(page, "language", "en");
          const reloads = [sameBrowser, otherBrowser].map((shown) => shown.waitForEvent("load", { timeout: 60000 }));
          await replace(action, label);
          await Promise.all(reloads);
          for (const shown of [sameBrowser, otherBrowser]) {
            // Nothing was typed there, so no typing is said to be lost.
            await shown.getByTestId("journal-reloaded").getByText(SAID[language].after[action], { exact: true }).waitFor();
            assert.equal(await shown.getByTestId("journal-reloaded").getAttribute("lang"), language);
            await noticeOverDialog(shown, SAID[language].dismiss);
            // Once: another reload says nothing.
            await shown.reload();
            await shown.getByRole("navigation").first().waitFor();
            assert.equal(await shown.getByTestId("journal-reloaded").count(), 0);
          }
        } finally {
          await sameBrowser.close();
          await context.close();
        }
      });
    }
  });
});

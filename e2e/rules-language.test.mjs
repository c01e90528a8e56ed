// The checklist shows the rules as they are stored, in the page's language: a
// second page on the pre-trade checklist or the trade form, reloaded when the
// first page reset the settings (which takes the language with it), shows them
// in its new language; and a page that opens while it re-translates the stored
// rules into its language shows them once that is written.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { select, setSetting, sql } from "./support/journal-sql.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const RULES = {
  en: ["H4 & H1 trends are aligned", "Entry is at a marked S/R zone", "Risk ≤ 1% and RR at least 1:2"],
  id: ["Tren H4 & H1 searah", "Entry di zona S/R yang sudah ditandai", "Risiko ≤ 1% dan RR minimal 1:2"],
};
const WORDS = {
  en: { logTrade: "Log Trade", checklist: "Pre-Trade Checklist", continue: "Continue to Log Trade" },
  id: {
    logTrade: "Catat Trade",
    checklist: "Checklist Pra-Trade",
    continue: "Lanjut ke Catat Trade",
    notes: "Apa yang berjalan baik, apa yang perlu dilakukan berbeda lain kali…",
  },
};

/** The first three active rules as stored. */
const storedRules = async (page) =>
  (await select(page, "SELECT text FROM rules WHERE archived = 0 ORDER BY position, id LIMIT 3")).map((row) => row.text);

/** Waits until the stored rules are those of `language`. */
async function rulesStoredIn(page, language) {
  for (let tries = 0; ; tries++) {
    const stored = await storedRules(page);
    if (JSON.stringify(stored) === JSON.stringify(RULES[language])) return;
    assert.ok(tries < 600, `the rules were never stored in ${language}: ${JSON.stringify(stored)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** The rule texts the checklist dialog shows, once it shows its rules. */
async function checklistRules(dialog) {
  const rows = dialog.locator("label:has(input[type=checkbox]) > span:first-of-type");
  await rows.first().waitFor();
  return (await rows.allTextContents()).slice(0, 3);
}

describe("checklist rules across pages", { timeout: 300000 }, () => {
  const app = appSession({ accounts: true });
  let page, base;

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "rules-language@example.com" });
    base = page.url().split("#")[0];
  });

  for (const [where, typed] of [
    ["the trade form, typed into", true],
    ["the trade form", false],
    ["the checklist", false],
  ]) {
    it(`a page on ${where} reloaded by a reset elsewhere shows the rules in its new language`, async () => {
      await setSetting(page, "language", "id");
      const second = await page.context().newPage();
      try {
        await second.goto(`${base}#/`);
        await second.getByRole("button", { name: WORDS.id.logTrade }).first().waitFor();
        // An Indonesian page puts the stored rules into Indonesian.
        await rulesStoredIn(page, "id");
        await second.getByRole("button", { name: WORDS.id.logTrade }).first().click();
        const dialog = second.getByRole("dialog", { name: WORDS.id.checklist });
        assert.deepEqual(await checklistRules(dialog), RULES.id);
        if (where !== "the checklist") {
          for (const box of await dialog.getByRole("checkbox").all()) await box.check();
          await dialog.getByRole("button", { name: WORDS.id.continue }).click();
          const notes = second.getByPlaceholder(WORDS.id.notes);
          await notes.waitFor();
          if (typed) await notes.fill("a trade in the making");
        }

        // The first page resets the settings: the language goes with them.
        const reloaded = second.waitForEvent("load", { timeout: 60000 });
        await page.goto(`${base}#/settings`);
        await page.getByRole("heading", { name: "Data & Storage" }).waitFor();
        await page.getByRole("button", { name: "Reset Settings" }).click();
        const reset = page.waitForEvent("load");
        await page.getByRole("dialog").getByRole("button", { name: "Reset Settings" }).click();
        await reset;
        await reloaded;

        const again = second.getByRole("dialog", { name: WORDS.en.checklist });
        assert.deepEqual(await checklistRules(again), RULES.en);
        await rulesStoredIn(page, "en");
      } finally {
        await second.close();
        await setSetting(page, "onboarding_done", "true");
        await page.goto(`${base}#/`);
        await page.getByRole("navigation").first().waitFor();
      }
    });
  }

  it("a page that opens on the trade form while it re-translates the rules shows them once that is written", async () => {
    // Stored in Indonesian, while the language is English: the page re-translates them as it opens.
    for (const [i, text] of RULES.id.entries()) await sql(page, "UPDATE rules SET text = $1 WHERE position = $2 AND archived = 0", [text, i + 1]);
    await setSetting(page, "language", "en");
    const second = await page.context().newPage();
    const held = [];
    let holding = true;
    await second.route("**/ipc/db_transaction", (call) => (holding ? held.push(call) : call.continue()));
    try {
      await second.goto(`${base}#/journal/new`);
      const dialog = second.getByRole("dialog", { name: WORDS.en.checklist });
      await dialog.waitFor();
      for (let tries = 0; held.length === 0; tries++) {
        assert.ok(tries < 600, "the page never wrote its re-translation");
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.deepEqual(await storedRules(page), RULES.id);
      holding = false;
      for (const call of held.splice(0)) await call.continue();
      assert.deepEqual(await checklistRules(dialog), RULES.en);
      await rulesStoredIn(page, "en");
    } finally {
      await second.close();
    }
  });
});

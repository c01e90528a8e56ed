// The rules page in the browser host, signed in against the development
// account server, with the fake AI provider: editing, reordering and saving
// the checklist, the limit fields, a cloud reply that only echoes the
// trader's rules, and a local model that has nothing left to pick from.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { startFakeAi } from "./support/fake-ai.mjs";
import { invokeInPage } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";
import { UPSERT_SETTING, select, sql } from "./support/journal-sql.mjs";

const KEY = "sk-rules-e2e";

/** The active rules as the store keeps them, in order. */
const activeRules = (page) => select(page, "SELECT text, required, position FROM rules WHERE archived = 0 ORDER BY position");

async function setRules(page, texts) {
  await sql(page, "UPDATE rules SET archived = 1");
  for (const [i, text] of texts.entries()) {
    await sql(page, "INSERT INTO rules (text, required, position) VALUES ($1, 1, $2)", [text, i + 1]);
  }
}

async function openRules(page) {
  await page.goto(`${page.url().split("#")[0]}#/rules`);
  await page.reload();
  await page.getByRole("heading", { name: "Checklist & Rules" }).waitFor();
  await page.getByTestId("rule-rows").waitFor();
}

const ruleInputs = (page) => page.getByTestId("rule-rows").getByRole("textbox");
const values = async (page) => Promise.all((await ruleInputs(page).all()).map((input) => input.inputValue()));

/** Notes the rule commands the page sends from now on. */
function watchRuleCommands(page) {
  const sent = [];
  page.on("request", (request) => {
    const match = /\/ipc\/(generate_rules|pick_rules)$/.exec(new URL(request.url()).pathname);
    if (match) sent.push(match[1]);
  });
  return sent;
}

const chatReply = (content) => ({
  status: 200,
  json: { id: "c1", object: "chat.completion", choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify(content) }, finish_reason: "stop" }] },
});

// Every catalogue rule as the dialog fills it by default (Intraday, H1, London and New York, 1 : 2).
const FULL_CATALOGUE = [
  "H4 and H1 trends point the same way",
  "H1 makes higher highs and lows (lower for a sell)",
  "Entry agrees with the D1 direction",
  "Price is not stuck in the middle of a range",
  "Entry is at a level I marked before the trade",
  "The level also shows on H4",
  "The last H1 candle closed beyond the level",
  "Price retested the broken level before entry",
  "A rejection candle (pin bar or engulfing) formed at the level",
  "Not entering after a long candle already ran away",
  "Stop loss sits beyond the last swing, not at a round number",
  "Stop loss and take profit are set before entering",
  "Planned reward:risk is at least 1:2",
  "Take profit is before the next strong level",
  "No high-impact news in the next 30 minutes",
  "At least 15 minutes passed since the last high-impact news",
  "Trade only during the London or New York session",
  "The first 15 minutes of the session have passed",
  "The spread is normal (not widened)",
  "I'm calm and not chasing a move I missed",
  "I'm not trying to win back the last loss",
  "Daily trade and loss limits are not reached",
  "This setup is one from my trading plan",
  "H1 candles are moving (not a dead market)",
];

describe("rules page", { timeout: 240000 }, () => {
  const app = appSession({ accounts: true });
  let page, ai;

  before(async () => {
    page = app.page;
    ai = await startFakeAi();
    await signUpAndEnter(page, app.accounts, { email: "rules@example.com" });
  });

  after(async () => {
    await ai?.stop();
  });

  beforeEach(async () => {
    await ai.reset();
    await setRules(page, ["Trend aligned", "At a marked level", "No news"]);
    for (const [key, value] of [
      ["max_trades_per_day", "3"],
      ["max_losses_per_day", "2"],
      ["min_rr", "2"],
      ["lock_logging", "1"],
      ["ai_provider", "none"],
      ["ai_model", ""],
      ["ai_base_url", ""],
    ]) {
      await sql(page, UPSERT_SETTING, [key, value]);
    }
  });

  it("edits, reorders and saves the checklist, and tells when it changed", async () => {
    await openRules(page);
    const save = page.getByRole("button", { name: "Save Changes" });
    const discard = page.getByRole("button", { name: "Discard" });
    assert.deepEqual(await values(page), ["Trend aligned", "At a marked level", "No news"]);
    assert.equal(await save.isDisabled(), true);
    await page.getByText("3 rules · 3 required").waitFor();
    // Typing and taking it back leaves the page clean.
    await ruleInputs(page).nth(1).fill("At a marked level!");
    assert.equal(await save.isEnabled(), true);
    await ruleInputs(page).nth(1).fill("At a marked level");
    assert.equal(await save.isDisabled(), true);

    // Moving the first rule down over the third makes it last.
    const grips = page.getByRole("button", { name: "Drag to reorder" });
    await grips.first().dragTo(page.locator("[data-rule-row]").nth(2));
    assert.deepEqual(await values(page), ["At a marked level", "No news", "Trend aligned"]);
    assert.equal(await save.isEnabled(), true);

    // Discard goes back to what is stored.
    await discard.click();
    await page.waitForFunction(() => document.querySelector("[data-rule-row] textarea")?.value === "Trend aligned");

    await grips.first().dragTo(page.locator("[data-rule-row]").nth(2));
    await page.getByRole("switch", { name: "No news is required" }).click();
    await page.getByRole("button", { name: "Remove rule" }).first().click();
    await page.getByRole("button", { name: "Add a new rule" }).click();
    await page.keyboard.type("Stop loss set before entry");
    await page.keyboard.press("Enter");
    await page.getByText("Empty rules are removed when you save.").waitFor();
    await page.getByText("3 rules · 2 required").waitFor();
    await save.click();
    await page.getByTestId("rules-notice").filter({ hasText: "Saved. New trades use this checklist and these limits." }).waitFor();
    assert.equal(await save.isDisabled(), true);
    assert.deepEqual(await activeRules(page), [
      { text: "No news", required: 0, position: 1 },
      { text: "Trend aligned", required: 1, position: 2 },
      { text: "Stop loss set before entry", required: 1, position: 3 },
    ]);
    // The removed rule is archived, not deleted.
    assert.deepEqual(await select(page, "SELECT archived FROM rules WHERE text = 'At a marked level' ORDER BY id DESC LIMIT 1"), [{ archived: 1 }]);
  });

  it("checks the limit fields and saves them", async () => {
    await openRules(page);
    const save = page.getByRole("button", { name: "Save Changes" });
    const trades = page.getByRole("textbox", { name: "Max trades per day" });
    const rr = page.getByRole("textbox", { name: "Minimum risk : reward" });
    for (const bad of ["1000", "-1", "2.5", ""]) {
      await trades.fill(bad);
      await page.getByText("Whole number, 0 for no limit").waitFor();
      assert.equal(await save.isDisabled(), true, `saving with ${JSON.stringify(bad)}`);
    }
    await trades.fill("0");
    await page.getByText("Whole number, 0 for no limit").waitFor({ state: "detached" });
    for (const bad of ["0", "21", "1:2:3"]) {
      await rr.fill(bad);
      await page.getByText("e.g. 2 or 1 : 2").waitFor();
      assert.equal(await save.isDisabled(), true, `saving with ${JSON.stringify(bad)}`);
    }
    await rr.fill("1 : 1,5");
    await page.getByRole("switch", { name: "Lock logging when a limit is hit" }).click();
    await save.click();
    await page.getByTestId("rules-notice").filter({ hasText: "Saved." }).waitFor();
    const stored = await select(page, "SELECT key, value FROM settings WHERE key IN ('max_trades_per_day', 'max_losses_per_day', 'min_rr', 'lock_logging') ORDER BY key");
    assert.deepEqual(Object.fromEntries(stored.map((row) => [row.key, row.value])), {
      lock_logging: "0",
      max_losses_per_day: "2",
      max_trades_per_day: "0",
      min_rr: "1.5",
    });
    assert.equal(await rr.inputValue(), "1.5");
  });

  it("shows the echo notice when a cloud model only repeats the trader's rules, and adds new ones", async () => {
    // Without a provider the button explains what is missing.
    await openRules(page);
    const generate = page.getByRole("button", { name: "Generate with AI" });
    assert.equal(await generate.isDisabled(), true);
    assert.equal(await page.locator("span[title]").filter({ has: generate }).getAttribute("title"), "Connect an AI in Settings → AI Provider first");

    await ai.config({ apiKey: KEY });
    const stored = await invokeInPage(page, "set_api_key", { provider: "openai", key: KEY });
    assert.equal(stored.ok, true, JSON.stringify(stored.value));
    await sql(page, UPSERT_SETTING, ["ai_provider", "openai"]);
    await sql(page, UPSERT_SETTING, ["ai_model", "gpt-rules"]);
    await sql(page, UPSERT_SETTING, ["ai_base_url", ai.url]);
    await ai.script("POST /chat/completions", [
      chatReply({ rules: [{ text: "trend ALIGNED", reason: "Same as yours.", required: true }, { text: "No news.", reason: "", required: true }] }),
      chatReply({
        rules: [
          { text: "Wait for the H1 candle to close beyond the level", reason: "Avoids wicks that reverse.", required: true },
          { text: "Tunggu candle H1 ditutup di atas level", reason: "Menghindari wick yang berbalik.", required: false },
        ],
      }),
    ]);
    await openRules(page);
    await generate.click();
    const dialog = page.getByRole("dialog", { name: "Generate Checklist with AI" });
    await dialog.getByText("OpenAI-compatible · gpt-rules · your answers and a journal summary are sent, no screenshots").waitFor();
    await dialog.getByRole("button", { name: "Generate suggestions" }).click();
    await dialog
      .getByTestId("gen-error")
      .filter({ hasText: "The model only repeated rules you already have. Try Regenerate, add a note, or use a larger model." })
      .waitFor();
    await dialog.getByRole("button", { name: "Generate suggestions" }).click();
    const list = dialog.getByTestId("gen-suggestions");
    await list.waitFor();
    // The one in the other language starts unticked.
    const boxes = list.getByRole("checkbox");
    assert.deepEqual([await boxes.nth(0).isChecked(), await boxes.nth(1).isChecked()], [true, false]);
    await list.getByText("Not in English").waitFor();
    await dialog.getByRole("button", { name: "Add 1 rule" }).click();
    await page.getByTestId("rules-notice").filter({ hasText: "Added 1 rule from AI. Review it, then Save Changes." }).waitFor();
    assert.deepEqual(await values(page), ["Trend aligned", "At a marked level", "No news", "Wait for the H1 candle to close beyond the level"]);

    const prompt = JSON.parse((await ai.requests()).filter((r) => r.path.endsWith("/chat/completions"))[0].body).messages.at(-1).content;
    const text = Array.isArray(prompt) ? prompt.map((part) => part.text).join("") : prompt;
    assert.match(text, /Already in the checklist \(do not repeat these\):\n- Trend aligned\n- At a marked level\n- No news/);
    await invokeInPage(page, "delete_api_key", { provider: "openai" });
  });

  it("tells a local model's trader that the catalogue is used up, without asking the model", async () => {
    await setRules(page, FULL_CATALOGUE);
    await sql(page, UPSERT_SETTING, ["ai_provider", "local"]);
    await sql(page, UPSERT_SETTING, ["ai_model", "fake-model"]);
    await sql(page, UPSERT_SETTING, ["ai_base_url", ai.url]);
    await sql(page, UPSERT_SETTING, ["active_sessions", '["LONDON","NEW_YORK"]']);
    await openRules(page);
    const sent = watchRuleCommands(page);
    await page.getByRole("button", { name: "Generate with AI" }).click();
    const dialog = page.getByRole("dialog", { name: "Generate Checklist with AI" });
    await dialog.getByText("Local · fake-model · nothing leaves this computer").waitFor();
    await dialog.getByRole("button", { name: "Generate suggestions" }).click();
    await dialog.getByTestId("gen-error").filter({ hasText: "You already have every rule in the catalog. Add your own on the checklist." }).waitFor();
    assert.deepEqual(sent, []);
    assert.deepEqual(await ai.requests(), []);
  });
});

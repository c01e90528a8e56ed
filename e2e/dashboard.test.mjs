// The dashboard and the journal's AI review in the browser host, signed in
// against the development account server, with the fake AI provider as a
// local model: the figures and the calendar from the trades, a calendar day
// opening the journal on that day, checklist ticks carried to Log Trade, and
// a review kept per pair and period that turns stale when trades change.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { startFakeAi } from "./support/fake-ai.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";
import { UPSERT_SETTING, select, sql, untilSetting } from "./support/journal-sql.mjs";

const pad = (n) => String(n).padStart(2, "0");
const localDay = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const daysBefore = (n) => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - n);
};
/** The latest Monday-to-Friday day at least `n` days ago. */
const weekdayBefore = (n) => {
  for (let k = n; ; k += 1) {
    const d = daysBefore(k);
    if (d.getDay() >= 1 && d.getDay() <= 5) return { day: localDay(d), ago: k };
  }
};

async function insertTrade(page, { day, time = "10:00", outcome, followed = 1, stop = 2640 }) {
  await sql(
    page,
    "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, outcome, followed_plan) VALUES ($1, 'XAUUSD', 'BUY', 2650, $2, 2670, $3, $4)",
    [`${day}T${time}`, stop, outcome, followed],
  );
}

/** Opens a route afresh, so that the page reads what the test wrote behind its back. */
async function open(page, route) {
  await page.goto(`${page.url().split("#")[0]}#${route}`);
  await page.reload();
}

const chatReply = (content) => ({
  status: 200,
  json: { id: "c1", object: "chat.completion", choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify(content) }, finish_reason: "stop" }] },
});

describe("dashboard and journal review", { timeout: 240000 }, () => {
  const app = appSession({ accounts: true });
  let page, ai;

  before(async () => {
    page = app.page;
    ai = await startFakeAi();
    await signUpAndEnter(page, app.accounts, { email: "dashboard@example.com" });
  });

  after(async () => {
    await ai?.stop();
  });

  beforeEach(async () => {
    await ai.reset();
    for (const table of ["trade_rule_checks", "trade_screenshots", "trades"]) await sql(page, `DELETE FROM ${table}`);
    await sql(page, "DELETE FROM settings WHERE key LIKE 'journal_review:%'");
    await sql(page, UPSERT_SETTING, ["checklist_draft", "null"]);
    await sql(page, UPSERT_SETTING, ["max_trades_per_day", "3"]);
    await sql(page, UPSERT_SETTING, ["ai_provider", "none"]);
    await sql(page, UPSERT_SETTING, ["active_pair", "XAUUSD"]);
  });

  it("shows the figures of the trades and opens the journal on a calendar day", async () => {
    const today = localDay(new Date());
    const earlier = weekdayBefore(10);
    const previous = localDay(daysBefore(45));
    await insertTrade(page, { day: today, time: "09:00", outcome: "WIN" });
    await insertTrade(page, { day: today, time: "11:00", outcome: "LOSS", followed: 0 });
    await insertTrade(page, { day: earlier.day, outcome: "WIN" });
    await insertTrade(page, { day: previous, outcome: "LOSS" });

    await open(page, "/");
    await page.getByRole("heading", { name: "Today's Dashboard" }).waitFor();
    const tiles = page.getByTestId("dashboard-tile");
    await tiles.first().filter({ hasText: "67%" }).waitFor();
    const texts = (await tiles.allInnerTexts()).map((text) => text.replace(/\s+/g, " ").trim());
    assert.deepEqual(texts, [
      "30-day win rate 67% +67% vs previous 30 days",
      "This week 1W · 1L 2 trades · 50% win rate",
      "Trades today 2 / 3 1 trade left",
      "Rule adherence 67% 2 of 3 trades followed the plan",
    ]);
    await page.getByTestId("activity-summary").filter({ hasText: "3 trading days · 4 trades · longest green streak 1 day" }).waitFor();
    await page.getByRole("radio", { name: "Plan" }).click();
    await page.getByTestId("activity-summary").filter({ hasText: "longest on-plan streak 2 days" }).waitFor();

    // A day without trades does nothing; a day with trades opens the journal on it.
    const empty = weekdayBefore(earlier.ago + 1);
    await page.locator(`[data-day="${empty.day}"]`).click({ force: true });
    assert.equal(new URL(page.url()).hash, "#/");
    await page.locator(`[data-day="${earlier.day}"]`).click();
    await page.getByRole("heading", { name: "Journal", exact: true }).waitFor();
    await page.getByRole("button", { name: "Show the whole period" }).waitFor();
    await page.getByTestId("trade-row").first().waitFor();
    assert.equal(await page.getByTestId("trade-row").count(), 1);
  });

  it("carries the dashboard's ticks into the checklist of Log Trade", async () => {
    await open(page, "/");
    const card = page.getByTestId("dashboard-checklist");
    const first = card.getByRole("checkbox").first();
    await first.check({ force: true });
    await page.getByText("1 / 6", { exact: true }).waitFor();
    // The tick is stored on its way. (Asked from here: a wait in the page takes a pending read for done.)
    await untilSetting(page, "checklist_draft", (value) => Object.values(JSON.parse(value)?.checks ?? {}).filter(Boolean).length === 1);
    await page.getByRole("button", { name: "Log Trade" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("heading", { name: "Pre-Trade Checklist" }).waitFor();
    assert.equal(await dialog.getByRole("checkbox").first().isChecked(), true);
    assert.equal(await dialog.getByRole("checkbox").nth(1).isChecked(), false);
  });

  it("keeps a review per pair and period and marks it stale when the trades change", async () => {
    const today = localDay(new Date());
    for (const [i, outcome] of ["WIN", "WIN", "WIN", "LOSS", "LOSS", "WIN"].entries()) {
      await insertTrade(page, { day: today, time: `0${i}:30`, outcome, stop: i === 3 ? null : 2640 });
    }
    // Without a provider the card sends the trader to the settings.
    await open(page, "/journal");
    const card = page.getByTestId("review-card");
    await card.getByRole("link", { name: "Set up in Settings →" }).waitFor();

    await sql(page, UPSERT_SETTING, ["ai_provider", "local"]);
    await sql(page, UPSERT_SETTING, ["ai_model", "fake-model"]);
    await sql(page, UPSERT_SETTING, ["ai_base_url", ai.url]);
    await ai.script("POST /chat/completions", [
      chatReply({ headline: "Four of six won; one trade had no stop.", actions: ["Set a stop loss before every entry.", "  ", "Log the reason for each exit."] }),
    ]);
    await open(page, "/journal");
    await card.getByText("Strengths, weaknesses and what to work on — from the 6 trades this month.").waitFor();
    await card.getByRole("button", { name: "Review my trading" }).click();
    await card.getByTestId("review-headline").filter({ hasText: "Four of six won; one trade had no stop." }).waitFor();
    await card.getByText("This month · 6 trades").waitFor();
    await card.getByText("Local · fake-model").waitFor();
    await card.getByText("1 trade(s) without a stop loss.").waitFor();
    assert.deepEqual(await card.locator("ol li").allInnerTexts(), ["Set a stop loss before every entry.", "Log the reason for each exit."]);

    const chats = (await ai.requests()).filter((request) => request.path.endsWith("/chat/completions"));
    const prompt = JSON.parse(chats.at(-1).body).messages.at(-1).content;
    const text = Array.isArray(prompt) ? prompt.map((part) => part.text).join("") : prompt;
    assert.match(text, /^Journal: This month, 6 trades \(4 wins, 2 losses, 0 break-even or open\)\./);
    assert.match(text, /- 1 trade\(s\) without a stop loss\./);
    assert.match(text, /Write the headline and actions in English\.$/);

    const [stored] = await select(page, "SELECT key, value FROM settings WHERE key LIKE 'journal_review:%'");
    assert.equal(stored.key, "journal_review:XAUUSD:thisMonth");
    assert.deepEqual(Object.keys(JSON.parse(stored.value)), [
      "headline", "actions", "strengths", "weaknesses", "trades", "createdAt", "provider", "model", "ms",
    ]);

    // Another period has no review of its own; back on this month the stored one shows again.
    await page.getByRole("radio", { name: "All time" }).click();
    await card.getByRole("button", { name: "Review my trading" }).waitFor();
    await page.getByRole("radio", { name: "This month" }).click();
    await card.getByTestId("review-headline").waitFor();
    assert.doesNotMatch(await card.getByTestId("review-footer").innerText(), /based on/);

    await insertTrade(page, { day: today, time: "08:30", outcome: "WIN" });
    await open(page, "/journal");
    await card.getByTestId("review-footer").filter({ hasText: "based on 6 trades, now 7" }).waitFor();
    assert.equal((await ai.requests()).filter((request) => request.path.endsWith("/chat/completions")).length, 1);
  });
});

// The analysis and similar-pattern pages in the browser host, signed in against
// the development account server, with H1 and H4 candles written through the
// SQL plug-in and the fake AI provider standing in for the model.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { startFakeAi } from "./support/fake-ai.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";
import { UPSERT_SETTING, select, sql } from "./support/journal-sql.mjs";

const HOUR = 3600;
// The last H1 candle opens on Wednesday 2024-03-13 at 10:00 UTC (an open market day).
const LAST_H1 = Date.UTC(2024, 2, 13, 10) / 1000;
const H1_COUNT = 400;

/**
 * A rising zigzag (up 12 over 8 candles, back 6 over 8): higher highs and
 * higher lows, and a window that repeats every 16 candles.
 */
function zigzagCandles(count, lastTs, step, start = 2000) {
  const closes = [start];
  while (closes.length < count) {
    const from = closes[closes.length - 1];
    const leg = (closes.length - 1) % 16 < 8 ? 12 / 8 : -6 / 8;
    closes.push(from + leg);
  }
  return closes.map((close, i) => {
    const open = i === 0 ? close : closes[i - 1];
    return { ts: lastTs - (count - 1 - i) * step, open, high: Math.max(open, close) + 0.3, low: Math.min(open, close) - 0.3, close };
  });
}

async function insertCandles(page, timeframe, candles, symbol = "XAUUSD") {
  for (let i = 0; i < candles.length; i += 200) {
    const rows = candles
      .slice(i, i + 200)
      .map((c) => `('${symbol}', '${timeframe}', ${c.ts}, ${c.open.toFixed(4)}, ${c.high.toFixed(4)}, ${c.low.toFixed(4)}, ${c.close.toFixed(4)})`);
    await sql(page, `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${rows.join(", ")}`);
  }
}

/** The local chart-time text ("YYYY-MM-DDTHH:MM") of a UTC moment, as the page reads it. */
const localChartTime = (page, seconds) =>
  page.evaluate((s) => {
    const d = new Date(s * 1000);
    const pad = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
  }, seconds);

async function setAi(page, kind, baseUrl) {
  await sql(page, UPSERT_SETTING, ["ai_provider", kind]);
  await sql(page, UPSERT_SETTING, ["ai_model", "fake-model"]);
  await sql(page, UPSERT_SETTING, ["ai_base_url", baseUrl]);
}

const chatReply = (content) => ({
  status: 200,
  json: { id: "c1", object: "chat.completion", choices: [{ index: 0, message: { role: "assistant", content }, finish_reason: "stop" }] },
});

/** The user prompt of the last chat request the fake provider saw. */
async function lastPrompt(ai) {
  const chats = (await ai.requests()).filter((r) => r.path.endsWith("/chat/completions"));
  assert.ok(chats.length > 0, "the model was asked");
  const body = JSON.parse(chats[chats.length - 1].body);
  return body.messages[1].content.map((part) => part.text).join("");
}

/** Opens a page afresh, so that it reads what the test wrote behind its back. */
async function open(page, route) {
  await page.goto(`${page.url().split("#")[0]}#${route}`);
  await page.reload();
}

describe("analysis and similar patterns", { timeout: 240000 }, () => {
  const app = appSession({ accounts: true });
  let page;
  let ai;
  const h1 = zigzagCandles(H1_COUNT, LAST_H1, HOUR);
  const h4 = zigzagCandles(200, LAST_H1 - 2 * HOUR, 4 * HOUR, 1800);

  before(async () => {
    page = app.page;
    ai = await startFakeAi();
    await signUpAndEnter(page, app.accounts, { email: "patterns@example.com" });
    await insertCandles(page, "H1", h1);
    await insertCandles(page, "H4", h4);
    await sql(page, UPSERT_SETTING, ["default_timeframe", "H1"]);
  });

  after(async () => {
    await ai?.stop();
  });

  beforeEach(async () => {
    await ai.reset();
    await setAi(page, "none", "");
    await sql(page, "DELETE FROM trades");
    await sql(page, "DELETE FROM screenshots");
    await sql(page, UPSERT_SETTING, ["active_pair", "XAUUSD"]);
  });

  it("reads the structure, facts and levels of the latest candle", async () => {
    await open(page, "/ai");
    await page.getByTestId("trend-label").filter({ hasText: "Uptrend" }).waitFor();
    const facts = await page.getByTestId("analysis-facts").locator("li").allTextContents();
    assert.match(facts[0], /^H4: higher highs & higher lows since \w{3} \d{1,2}, 2024$/);
    assert.match(facts[1], /^H1: higher low confirmed at 2,\d{3}\.\d{2}$/);
    assert.match(facts.at(-1), /^Momentum is /);
    const watch = await page.getByTestId("watch-rows").textContent();
    assert.match(watch, /Nearest above/);
    assert.match(watch, /Nearest below.*support/);
    assert.match(watch, /Last higher low.*A close below 2,\d{3}\.\d{2} ends the higher-low sequence/);
    // The background search finds the repeating window.
    await page.getByText(/^In your history: \d+ continued · \d+ reversed · \d+ sideways \(\d+ windows\)$/).waitFor();
    // Without an AI the button explains why it is off.
    const explain = page.getByRole("button", { name: "Explain with AI" });
    assert.equal(await explain.isDisabled(), true);
    assert.equal(await explain.getAttribute("title"), "Connect an AI in Settings → AI Provider first");
    await page.getByText("Connect an AI to have these facts explained.").waitFor();
  });

  it("asks a local model with the facts only and a cloud model with the evidence too", async () => {
    await ai.script("POST /chat/completions", [chatReply(JSON.stringify({ explanation: "Price sits between the two levels." }))], true);
    await setAi(page, "local", ai.url);
    await open(page, "/ai");
    const explain = page.getByRole("button", { name: "Explain with AI" });
    await page.getByText(/^In your history:/).waitFor();
    await explain.click();
    await page.getByTestId("ai-explanation").filter({ hasText: "Price sits between the two levels." }).waitFor();
    let prompt = await lastPrompt(ai);
    assert.match(prompt, /^Instrument: XAUUSD \(Gold\), timeframe H1, last close 2,\d{3}\.\d{2}\.\n\nStructure on H1: Uptrend\.\n\nFacts:\n- H4: /);
    assert.match(prompt, /\n\nLevels to watch:\n- Nearest above: /);
    assert.ok(!prompt.includes("Authoritative evidence"), "a local model gets no evidence block");
    assert.ok(prompt.endsWith("\n\nWrite the explanation in English."));

    // A cloud model: the command call is caught at the page's edge (no key
    // enters the keyring the other browser tests share).
    await setAi(page, "openai", ai.url);
    let sent = null;
    await page.route("**/ipc/explain_analysis", (route) => {
      sent = JSON.parse(route.request().postData());
      return route.fulfill({ status: 200, contentType: "application/json", body: '{"explanation":"Both levels matter."}' });
    });
    await page.reload();
    await page.getByText(/^In your history:/).waitFor();
    await page.getByRole("button", { name: "Explain with AI" }).click();
    await page.getByTestId("ai-explanation").filter({ hasText: "Both levels matter." }).waitFor();
    await page.unroute("**/ipc/explain_analysis");
    assert.equal(sent.config.kind, "openai");
    prompt = sent.prompt;
    const [, json] = /\n\nAuthoritative evidence \(JSON\):\n(\{.*\})\n\nWrite the explanation in English\.$/s.exec(prompt) ?? [];
    assert.ok(json, prompt);
    const evidence = JSON.parse(json);
    assert.deepEqual(Object.keys(evidence), [
      "asOf", "price", "atr", "structure", "higherStructure", "support", "resistance", "momentum",
      "levelsToWatch", "dataLagCandles", "patterns", "limitations",
    ]);
    assert.equal(evidence.asOf, new Date(LAST_H1 * 1000).toISOString());
    assert.equal(evidence.structure.trend, "up");
    assert.equal(evidence.dataLagCandles, 0);
    assert.ok(evidence.patterns.count > 0);
    assert.equal(evidence.limitations.length, 4);
  });

  it("reads a partly covered screenshot from the last candle without a pattern search", async () => {
    // Two and a half open hours after the last candle ends: three candles missing.
    const chartTime = await localChartTime(page, LAST_H1 + HOUR + 2.5 * HOUR);
    await sql(page, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ('2024/03/shot.png', $1, 'H1', 'XAUUSD')", [chartTime]);
    await open(page, "/ai");
    await page.getByTestId("trend-label").waitFor();
    await page.getByRole("button", { name: "Choose Screenshot" }).click();
    await page.locator("[data-shot-id]").first().click();
    await page.getByText(/Your XAUUSD H1 data ends .*, 3 candles before this screenshot/).waitFor();
    await page.getByText("Similar patterns need candles up to the screenshot's time.").waitFor();
    assert.equal(await page.getByText("Latest candle", { exact: true }).count(), 0);
  });

  it("shows the statistics and matches, stops at anchor 91, opens a match with that day's trades", async () => {
    await open(page, "/patterns");
    const stats = page.getByTestId("pattern-stats");
    await stats.waitFor();
    assert.match(await stats.textContent(), /Matches found\d+Similarity ≥ 80%Continued\d+%/);
    await page.getByTestId("match-card").first().waitFor();

    // Search from the candle at index 91: too early for window 30 and look-ahead 12; 92 searches.
    for (const [index, expectTooEarly] of [[91, true], [92, false]]) {
      const chartTime = await localChartTime(page, h1[index].ts);
      await page.getByTestId("search-from").click();
      const [day, time] = chartTime.split("T");
      const [y, m, d] = day.split("-");
      await page.locator('input[name="chart-date"]').fill(`${m}/${d}/${y}`);
      await page.locator('input[name="chart-time"]').fill(time);
      await page.getByRole("button", { name: "Search", exact: true }).click();
      const early = page.getByText("Not enough candles before this point to search. Pick a later time or a shorter window.");
      if (expectTooEarly) await early.waitFor();
      else {
        await stats.waitFor();
        assert.equal(await early.count(), 0);
      }
    }
    await page.getByTestId("search-from").click();
    await page.getByRole("button", { name: "Use latest candle" }).click();
    await page.getByText("Latest · H1").waitFor();

    await page.getByTestId("match-card").first().click();
    const detail = page.getByTestId("match-detail");
    await detail.waitFor();
    await detail.getByText("No trades logged for this pair on that day.").waitFor();
    const day = await detail.getAttribute("data-day");
    for (const [time, notes] of [["09:00", "Waited for the retest"], ["11:30", null], ["15:00", null]]) {
      await sql(
        page,
        "INSERT INTO trades (opened_at, symbol, direction, entry, outcome, followed_plan, notes) VALUES ($1, 'XAUUSD', 'BUY', 2050, 'WIN', 1, $2)",
        [`${day}T${time}`, notes],
      );
    }
    await detail.getByRole("button", { name: "Back to matches" }).click();
    await page.getByTestId("match-card").first().click();
    await page.getByTestId("day-trade").waitFor();
    const journal = await page.getByTestId("day-trade").textContent();
    assert.match(journal, /BUY/);
    assert.match(journal, /09:00/);
    assert.match(journal, /Win/);
    assert.match(journal, /“Waited for the retest”/);
    assert.match(journal, /\+ 2 more trades that day/);
  });

  it("summarises with the page's own fact lines whatever points the model returns", async () => {
    await ai.script(
      "POST /chat/completions",
      [chatReply(JSON.stringify({ headline: "Past windows mostly continued.", points: ["A point the model made up."], caution: "Not advice." }))],
      true,
    );
    await setAi(page, "local", ai.url);
    await open(page, "/patterns");
    await page.getByText("Not sure how to read these numbers? Get a plain-language summary.").waitFor();
    await page.getByTestId("summary-row").getByRole("button", { name: "Explain with AI" }).click();
    const summary = page.getByTestId("pattern-summary");
    await summary.getByText("Past windows mostly continued.").waitFor();
    const points = await summary.locator("li").allTextContents();
    assert.match(points[0], /^Of \d+ past windows, \d+ continued \(\d+%\), \d+ reversed \(\d+%\) and \d+ went sideways \(\d+%\)\.$/);
    assert.ok(!points.includes("A point the model made up."));
    const prompt = await lastPrompt(ai);
    assert.ok(prompt.includes(`\n\nFacts (shown to the trader as bullet points under your headline):\n- ${points[0]}\n`), prompt);
    assert.ok(prompt.startsWith("Instrument: XAUUSD (Gold), timeframe H1. History searched: 2024-"));
    const stored = await select(page, "SELECT COUNT(*) AS n FROM ai_analyses");
    assert.equal(stored[0].n, 0, "a summary is not stored");
  });

  it("adds match cards in pages as a list of a thousand scrolls into view", async () => {
    await insertCandles(page, "H1", zigzagCandles(16500, LAST_H1, HOUR), "EURUSD");
    await sql(page, UPSERT_SETTING, ["active_pair", "EURUSD"]);
    await open(page, "/patterns");
    const viewAll = page.getByRole("button", { name: /^View all 1,\d{3}$/ });
    await viewAll.waitFor({ timeout: 60000 });
    const total = Number((await viewAll.textContent()).replace(/\D/g, ""));
    assert.ok(total >= 1000, `${total} matches`);
    const cards = page.getByTestId("match-card");
    assert.equal(await cards.count(), 6);
    /** Lets the page draw for a while: its cards come a few per frame. */
    const frames = (n) => page.evaluate((n) => new Promise((resolve) => {
      const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
      next(n);
    }), n);
    await viewAll.click();
    await cards.nth(59).waitFor();
    await frames(20);
    assert.equal(await cards.count(), 60, "one page at first");
    await cards.nth(59).scrollIntoViewIfNeeded();
    await cards.nth(119).waitFor();
    assert.ok((await cards.count()) < total);
    // Collapsed and opened again, the list starts from one page, not from every page seen.
    await page.getByRole("button", { name: "Show top 6" }).click();
    assert.equal(await cards.count(), 6);
    await page.getByRole("button", { name: /^View all 1,\d{3}$/ }).click();
    await cards.nth(59).waitFor();
    await frames(20);
    assert.equal(await cards.count(), 60);
    await sql(page, "DELETE FROM candles WHERE symbol = 'EURUSD'");
  });
});

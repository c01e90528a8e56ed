// The AI interface in the browser host against the fake AI provider and the
// throwaway keyring of scripts/with-keyring: no AI traffic before a provider
// is set up, the provider card's status pill and test, API keys in the real
// keyring, and the read panel of the timeline.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { appSession } from "./support/app-session.mjs";
import { drawChart } from "./support/chart-image.mjs";
import { startFakeAi } from "./support/fake-ai.mjs";
import { invokeInPage } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";
import { DB, select, setSetting, sql } from "./support/journal-sql.mjs";

const KEY = "sk-e2e-5f1c";

async function settingsOf(page) {
  const answer = await invokeInPage(page, "plugin:sql|select", {
    db: DB,
    query: "SELECT key, value FROM settings WHERE key LIKE 'ai_%' ORDER BY key",
    values: [],
  });
  assert.equal(answer.ok, true, JSON.stringify(answer.value));
  return Object.fromEntries(answer.value.map((row) => [row.key, row.value]));
}

/** The key as the host's keyring holds it, read with the desktop's own tool; null when absent. */
async function keyringEntry(serve, kind) {
  try {
    const { stdout } = await promisify(execFile)("secret-tool", ["lookup", "service", "com.fernquill.journal", "account", `ai-key-${kind}`], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: serve.keyringBus },
    });
    return stdout;
  } catch {
    return null;
  }
}

/** Opens the settings page afresh, so its cards mount and read their settings again. */
async function openSettings(page, { title = "AI Provider", provider = "Provider" } = {}) {
  const base = page.url().split("#")[0];
  if (page.url().endsWith("#/settings")) {
    await page.goto(`${base}#/`);
    await page.getByRole("heading", { name: title }).waitFor({ state: "detached" });
  }
  await page.goto(`${base}#/settings`);
  const card = page.locator("section", { has: page.getByRole("heading", { name: title }) });
  await card.getByRole("combobox", { name: provider }).waitFor();
  return card;
}

// Every command that reaches an AI provider.
const AI_COMMANDS = new Set([
  "analyze_chart",
  "deep_read_chart",
  "generate_rules",
  "pick_rules",
  "review_journal",
  "check_ai_server",
  "test_ai_connection",
  "explain_analysis",
  "explain_patterns",
]);

/** Notes the AI commands the page sends from now on. */
function watchAiCommands(page) {
  const sent = [];
  page.on("request", (request) => {
    const match = /\/ipc\/([^/?]+)$/.exec(new URL(request.url()).pathname);
    if (match && AI_COMMANDS.has(decodeURIComponent(match[1]))) sent.push(decodeURIComponent(match[1]));
  });
  return sent;
}

const pillOf = (card) => card.getByRole("status").first();

async function waitForPill(card, text) {
  await card.getByRole("status").filter({ hasText: new RegExp(`^${text}$`) }).waitFor();
}

async function fill(card, name, text) {
  const field = card.getByRole("textbox", { name });
  await field.fill(text);
  await field.blur();
}

/** Pastes a generated chart on the timeline, saves it and waits until it is selected; answers its id. */
async function addChart(page, options = {}) {
  await page.evaluate(
    `(async () => {
      const chart = await (${drawChart})(${JSON.stringify(options)});
      const data = new DataTransfer();
      data.items.add(new File([chart.blob], "image.png", { type: "image/png" }));
      window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    })()`,
  );
  const dialog = page.getByRole("dialog", { name: "Add Screenshot" });
  await dialog.getByRole("img").waitFor();
  await dialog.getByRole("button", { name: "Save Screenshot" }).click();
  await dialog.waitFor({ state: "detached" });
  const answer = await invokeInPage(page, "plugin:sql|select", { db: DB, query: "SELECT MAX(id) AS id FROM screenshots", values: [] });
  const { id } = answer.value[0];
  await page.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();
  return id;
}

async function openTimeline(page) {
  await page.goto(`${page.url().split("#")[0]}#/timeline`);
  await page.getByRole("heading", { name: "Timeline Chart", level: 1 }).waitFor();
}

async function enterDrawing(page) {
  await page.waitForFunction(() => !document.querySelector("[data-draw-button]")?.disabled);
  await page.locator("[data-draw-button]").click();
  await page.locator("[data-drawing-toolbar]").waitFor();
}

async function leaveDrawing(page) {
  await page.locator("[data-drawing-toolbar]").getByRole("button", { name: "Done" }).click();
  await page.locator("[data-drawing-toolbar]").waitFor({ state: "detached" });
}

const toolbarLine = (page) => page.locator("[data-drawing-message]");

const READ = {
  structure: "downtrend",
  summary: "Price makes lower highs under the 2,650 shelf.",
  observations: ["Each bounce stalls lower.", "  "],
  above: "The nearest level above is ≈2,650; a close above it would end the lower-high sequence.",
  below: "The nearest level below is ≈2,630.",
  key_levels: [{ label: "Shelf", price: "≈2,650" }],
};
const chatReply = (content, extra = {}) => ({
  status: 200,
  json: { choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify(content) }, finish_reason: "stop" }] },
  ...extra,
});

describe("AI interface", { timeout: 300000 }, () => {
  // A keyring of its own: other test files store and erase AI keys at the same time.
  const app = appSession({ accounts: true, keyring: true });
  let fake, page;

  before(async () => {
    fake = await startFakeAi();
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "ai@example.com" });
  });
  after(async () => {
    await fake?.stop();
  });
  beforeEach(async () => {
    await fake.reset();
    await fake.config({ apiKey: KEY, models: ["gpt-e2e"] });
  });

  it("sends no AI request anywhere while no provider is set up or no key is stored", async () => {
    const sent = watchAiCommands(page);
    await openTimeline(page);
    await addChart(page, { candles: 0 });
    await page.getByRole("radio", { name: "AI Analysis" }).click();
    await page.getByText("Connect an AI").waitFor();
    assert.equal(await page.getByRole("button", { name: "Analyze" }).count(), 0);
    for (const [route, heading] of [["#/", "Today's Dashboard"], ["#/journal", "Journal"], ["#/ai", "AI Analysis"], ["#/patterns", "Similar Patterns"]]) {
      await page.goto(`${page.url().split("#")[0]}${route}`);
      await page.getByRole("heading", { name: heading, exact: true, level: 1 }).waitFor();
    }
    const card = await openSettings(page);
    assert.equal(await pillOf(card).textContent(), "Off");
    await card.getByRole("combobox", { name: "Provider" }).selectOption("openai");
    await fill(card, "Server URL", `${fake.url}/v1`);
    await fill(card, "Model", "gpt-e2e");
    await card.getByRole("button", { name: "Test Connection" }).waitFor();
    assert.equal(await card.getByRole("button", { name: "Test Connection" }).isDisabled(), true);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    assert.equal(await pillOf(card).textContent(), "Off");
    assert.deepEqual(await settingsOf(page), {
      ai_base_url: `${fake.url}/v1`,
      ai_model: "gpt-e2e",
      ai_provider: "openai",
    });
    assert.deepEqual(await fake.requests(), []);
    assert.deepEqual(sent, []);
  });

  it("keeps the key in the keyring only: Off → Checking… → Connected, the test answers, Remove forgets it", async () => {
    const card = await openSettings(page);
    await fake.script("GET /v1/models", [{ status: 200, json: { data: [] }, hold: "first-check" }]);
    await card.getByLabel("API key").fill(`  ${KEY}  `);
    await card.getByRole("button", { name: "Save" }).click();
    await waitForPill(card, "Checking…");
    await card.getByText(/^Saved in /).waitFor();
    assert.equal(await card.getByLabel("API key").count(), 0);
    await fake.release("first-check");
    await waitForPill(card, "Connected");

    assert.equal(await keyringEntry(app.serve, "openai"), KEY);
    const [listing] = await fake.requests();
    assert.equal(listing.path, "/v1/models");
    assert.equal(listing.headers.authorization, `Bearer ${KEY}`);
    // The page can ask whether a key exists, never what it is.
    assert.deepEqual((await invokeInPage(page, "has_api_key", { provider: "openai" })).value, true);
    assert.equal((await page.content()).includes(KEY), false);

    await card.getByRole("button", { name: "Test Connection" }).click();
    await card.getByText(/^✓ Connected · responded in \d+\.\ds$/).waitFor();
    const chat = (await fake.requests()).find((request) => request.path === "/v1/chat/completions");
    assert.ok(chat, "the test sends one chat request");
    assert.equal(JSON.parse(chat.body).model, "gpt-e2e");

    await card.getByRole("button", { name: "Remove" }).click();
    await waitForPill(card, "Off");
    await card.getByLabel("API key").waitFor();
    assert.equal(await keyringEntry(app.serve, "openai"), null);
    assert.deepEqual((await invokeInPage(page, "has_api_key", { provider: "openai" })).value, false);
  });

  it("re-checks when the settings change during a check, so the old verdict never shows", async () => {
    await invokeInPage(page, "set_api_key", { provider: "openai", key: KEY });
    await sql(page, "UPDATE settings SET value = $1 WHERE key = 'ai_base_url'", [`${fake.url}/v1`]);
    await fake.script("GET /v1/models", [{ status: 200, json: { data: [] }, hold: "stale" }]);
    const card = await openSettings(page);
    await waitForPill(card, "Checking…");
    await fill(card, "Server URL", `${fake.url}/moved/v1`);
    await waitForPill(card, "Checking…");
    // Every text the pill shows from here on.
    await pillOf(card).evaluate((pill) => {
      window.__pillSeen = [];
      new MutationObserver(() => window.__pillSeen.push(pill.textContent)).observe(pill, { subtree: true, childList: true, characterData: true });
    });
    await fake.release("stale");
    await waitForPill(card, "Not connected");
    assert.equal((await page.evaluate(() => window.__pillSeen)).includes("Connected"), false);
    await card.getByRole("alert").filter({ hasText: /^Model or endpoint not found \(404\)/ }).waitFor();
    const paths = (await fake.requests()).map((request) => request.path);
    assert.deepEqual(paths, ["/v1/models", "/moved/v1/models"]);
    await invokeInPage(page, "delete_api_key", { provider: "openai" });
  });

  it("Analyze stores one row and shows it; a double click starts one read, which re-attaches after leaving the page", async () => {
    await invokeInPage(page, "set_api_key", { provider: "openai", key: KEY });
    await sql(page, "UPDATE settings SET value = $1 WHERE key = 'ai_base_url'", [`${fake.url}/v1`]);
    await fake.script("POST /v1/chat/completions", [chatReply(READ, { hold: "read" })]);
    await openTimeline(page);
    const panel = page.locator("[data-screenshot-panel]");
    await page.getByRole("radio", { name: "AI Analysis" }).click();
    await panel.getByText(/^The AI describes this screenshot/).waitFor();
    await panel.getByRole("button", { name: "Analyze" }).dblclick();
    await panel.getByRole("button", { name: /^Reading chart… \d+s$/ }).waitFor();

    await page.goto(`${page.url().split("#")[0]}#/journal`);
    await page.getByRole("heading", { name: "Journal", exact: true, level: 1 }).waitFor();
    await openTimeline(page);
    await panel.getByRole("button", { name: /^Reading chart… \d+s$/ }).waitFor();
    await fake.release("read");
    await panel.getByText(READ.summary).waitFor();
    await panel.getByRole("button", { name: "Analyze Again" }).waitFor();

    const rows = await select(page, "SELECT provider, model, bias, confidence, result_json FROM ai_analyses");
    assert.equal(rows.length, 1);
    assert.deepEqual({ ...rows[0], result_json: undefined }, { provider: "openai", model: "gpt-e2e", bias: "bearish", confidence: "low", result_json: undefined });
    assert.deepEqual(JSON.parse(rows[0].result_json).observations, ["Each bounce stalls lower."]);
    const chats = (await fake.requests()).filter((request) => request.path === "/v1/chat/completions");
    assert.equal(chats.length, 1);
    assert.equal(chats[0].headers.authorization, `Bearer ${KEY}`);
    const [, user] = JSON.parse(chats[0].body).messages;
    assert.deepEqual(user.content.map((part) => part.type), ["text", "image_url", "text"]);
    assert.match(user.content[0].text, /^Screenshot 1 of 1 — XAUUSD H1 at .+ \(current chart\)$/);
    assert.match(user.content[2].text, /Describe the current H1 chart of XAUUSD/);
  });

  it("walks the AI road in Indonesian: settings, test, and a read in the interface's language", async () => {
    await sql(page, "INSERT INTO settings (key, value) VALUES ('language', 'id') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    await page.reload();
    try {
      const card = await openSettings(page, { title: "Penyedia AI", provider: "Penyedia" });
      await waitForPill(card, "Terhubung");
      await card.getByRole("button", { name: "Uji Koneksi" }).click();
      await card.getByText(/^✓ Terhubung · merespons dalam \d+,\d dtk$/).waitFor();

      await fake.script("POST /v1/chat/completions", [chatReply({ ...READ, summary: "Harga membentuk lower high." })]);
      await openTimeline(page);
      const panel = page.locator("[data-screenshot-panel]");
      await panel.getByRole("radio", { name: "Analisis AI" }).click();
      await panel.getByRole("button", { name: "Analisis Lagi" }).click();
      await panel.getByText("Harga membentuk lower high.").waitFor();
      await panel.getByText("Bacaan chart").waitFor();
      const chat = (await fake.requests()).filter((request) => request.path === "/v1/chat/completions").at(-1);
      const [system, user] = JSON.parse(chat.body).messages;
      assert.match(system.content, /\n\nLanguage: write every text value in Bahasa Indonesia\./);
      assert.match(user.content[0].text, /^Screenshot 1 dari 1 — XAUUSD H1 pada .+ \(chart saat ini\)$/);
      assert.match(user.content.at(-1).text, /Jelaskan chart XAUUSD H1 saat ini/);
    } finally {
      await sql(page, "UPDATE settings SET value = 'en' WHERE key = 'language'");
      await page.reload();
    }
  });

  it("Draw with AI at full depth marks the key zone and draws the trend line and pattern; at basic depth it explains the levels", async () => {
    await invokeInPage(page, "set_api_key", { provider: "openai", key: KEY });
    await openTimeline(page);
    const id = await addChart(page);
    await enterDrawing(page);
    await toolbarLine(page).filter({ hasText: "Calibrated automatically" }).waitFor({ timeout: 60000 });
    const deep = {
      structure: "Lower highs and lower lows since the open.",
      key_zones: ["Z1"],
      weak_zones: [],
      trend_line: ["S1", "S2"],
      pattern: { name: "double_top", points: ["S1", "S2", "S3"] },
      explanation: "Price sits between the shelf above and the floor below.",
      above: "A close above the shelf would end the lower highs.",
      below: "",
    };
    await fake.script("POST /v1/chat/completions", [chatReply(deep)]);
    await page.locator("[data-draw-ai]").filter({ hasText: "Draw with AI · Full" }).click();
    await toolbarLine(page).filter({ hasText: "The AI marked key zones, the trend line and the pattern — its note is under the chart." }).waitFor({ timeout: 60000 });
    await page.locator("[data-ai-note]").getByText(deep.explanation).waitFor();

    const drawing = (await select(page, "SELECT data_json FROM screenshot_drawings WHERE screenshot_id = $1", [id])).map((row) => JSON.parse(row.data_json))[0];
    assert.equal(drawing.shapes.filter((shape) => shape.kind === "zone" && shape.key).length, 1);
    const aiLines = drawing.shapes.filter((shape) => shape.kind === "line" && shape.source === "ai");
    assert.equal(aiLines.length, 3, "one trend line and two pattern legs");
    assert.notEqual(aiLines[0].tone, "neutral");
    assert.deepEqual(aiLines.slice(1).map((line) => [line.tone, line.label]), [["neutral", undefined], ["neutral", "Double top"]]);
    assert.deepEqual(drawing.note, {
      text: deep.explanation,
      provider: "OpenAI-compatible",
      model: "gpt-e2e",
      structure: deep.structure,
      pattern: "Double top",
      above: deep.above,
    });
    const chat = (await fake.requests()).filter((request) => request.path === "/v1/chat/completions").at(-1);
    const user = JSON.parse(chat.body).messages[1].content;
    assert.match(user.at(-3).text, /^Current chart \(read this one\): XAUUSD H1 at /);
    assert.match(user.at(-1).text, /Swing points on the current chart, oldest first:\n- S1: swing (high|low) /);
    await leaveDrawing(page);

    await sql(page, "INSERT INTO settings (key, value) VALUES ('ai_depth', 'basic') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    await enterDrawing(page);
    await fake.script("POST /v1/chat/completions", [chatReply({ explanation: "Two zones frame the price." })]);
    await page.locator("[data-draw-ai]").filter({ hasText: "Draw with AI · Basic" }).click();
    await toolbarLine(page).filter({ hasText: "The AI explained the levels — its note is under the chart." }).waitFor({ timeout: 60000 });
    await page.locator("[data-ai-note]").getByText("Two zones frame the price.").waitFor();
    const explain = (await fake.requests()).filter((request) => request.path === "/v1/chat/completions").at(-1);
    const [, basicUser] = JSON.parse(explain.body).messages;
    assert.deepEqual(basicUser.content.map((part) => part.type), ["text"]);
    assert.match(basicUser.content[0].text, /^Instrument: XAUUSD \(Gold\), timeframe H1, last price about [\d,.]+\.\n\nRead from \d+ candles measured on the chart image/);
    await leaveDrawing(page);
    await sql(page, "DELETE FROM settings WHERE key = 'ai_depth'");
  });
});

// No Secret Service at all: a read cannot get its provider's key, and the
// panel says so in the dictionary's words, the keyring's own text under the details.
describe("AI read panel without a keyring", { timeout: 180000 }, () => {
  const app = appSession({ accounts: true, env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/fernquill-test-bus" } });

  it("words a read that cannot use the keyring, in both languages, and stores nothing", async () => {
    const { page } = app;
    await signUpAndEnter(page, app.accounts, { email: "ai-no-keyring@example.com" });
    await setSetting(page, "ai_provider", "openai");
    await setSetting(page, "ai_model", "gpt-e2e");
    // Nothing listens here: the read stops at the key, before any request.
    await setSetting(page, "ai_base_url", "http://127.0.0.1:9/v1");
    await openTimeline(page);
    await addChart(page, { candles: 0 });
    for (const [language, tab, analyze, words] of [
      ["en", "AI Analysis", "Analyze", "Fern Quill couldn’t use the system keyring, where API keys are kept"],
      ["id", "Analisis AI", "Analisis", "Fern Quill tidak bisa memakai keyring sistem, tempat kunci API disimpan"],
    ]) {
      await setSetting(page, "language", language);
      await page.reload();
      await page.locator(`[data-tile][aria-pressed="true"]`).waitFor();
      const panel = page.locator("[data-screenshot-panel]");
      await panel.getByRole("radio", { name: tab }).click();
      await panel.getByRole("button", { name: analyze, exact: true }).click();
      const alert = panel.getByRole("alert");
      await alert.filter({ hasText: words }).waitFor();
      const shown = await panel.evaluate((element) => {
        const copy = element.cloneNode(true);
        for (const details of copy.querySelectorAll("details")) details.remove();
        return copy.textContent;
      });
      assert.doesNotMatch(shown, /Secret Service|D-Bus|DBus|No such file|Could not connect/i, language);
      assert.match(await alert.locator("details").textContent(), /Secret Service: /, `${language}: the keyring's own text is kept under the details`);
    }
    assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM ai_analyses"), [{ n: 0 }]);
    await setSetting(page, "language", "en");
  });
});

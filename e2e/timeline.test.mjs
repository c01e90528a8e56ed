// The timeline page in the browser host, signed in against the development
// account server: pasting a chart, drawing on it, reading its price axis,
// editing and deleting it. Every request that leaves the app's own origin is
// blocked, so text recognition must run from the embedded engine alone.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { drawChart } from "./support/chart-image.mjs";
import { startFakeAi } from "./support/fake-ai.mjs";
import { recordReplacedOverlay, replacedOverlaySeen } from "./support/replaced-journal.mjs";
import { invokeInPage } from "./support/serve.mjs";
import { backUp, select, sql, untilSetting } from "./support/journal-sql.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const EMAIL = "timeline@example.com";
const PASSWORD = "goldbug2026";

/** Draws a chart in the page and pastes it on the window; answers the chart's true price mapping. */
async function pasteChart(page, options = {}) {
  return page.evaluate(
    `(async () => {
      const chart = await (${drawChart})(${JSON.stringify(options)});
      const data = new DataTransfer();
      data.items.add(new File([chart.blob], "image.png", { type: "image/png" }));
      window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      return { truth: chart.truth, labelPrices: chart.labelPrices, candlePrices: chart.candlePrices };
    })()`,
  );
}

const newestId = async (page) => (await select(page, "SELECT MAX(id) AS id FROM screenshots"))[0].id;

/** Pastes a chart, saves it and waits until it is the selected screenshot. */
async function addChart(page, options = {}) {
  const before = await newestId(page);
  // The page listens for the paste once it has loaded, and so shows its title.
  await page.getByRole("heading", { name: "Timeline Chart", level: 1 }).waitFor();
  const chart = await pasteChart(page, options);
  const dialog = page.getByRole("dialog", { name: "Add Screenshot" });
  await dialog.getByRole("img").waitFor();
  await dialog.getByRole("button", { name: "Save Screenshot" }).click();
  await dialog.waitFor({ state: "detached" });
  let id;
  await waitUntil(async () => {
    id = await newestId(page);
    return id !== before;
  });
  await page.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();
  return { id, ...chart };
}

async function waitUntil(probe, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await probe()) return;
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const drawingOf = async (page, id) => {
  const rows = await select(page, "SELECT data_json FROM screenshot_drawings WHERE screenshot_id = $1", [id]);
  return rows.length ? JSON.parse(rows[0].data_json) : null;
};

/** The stored drawing once it shows what the toolbar's line announced: the line comes before the save lands. */
async function drawingOnceSaved(page, id, saved) {
  let doc;
  await waitUntil(async () => {
    doc = await drawingOf(page, id);
    return doc !== null && saved(doc);
  });
  return doc;
}

/** Runs `work` with an OpenAI-compatible fake provider set up at that depth, and takes it all down after. */
async function withFakeAi(page, depth, work) {
  const fake = await startFakeAi();
  const key = `sk-timeline-${depth}`;
  await fake.config({ apiKey: key, models: ["gpt-e2e"] });
  assert.equal((await invokeInPage(page, "set_api_key", { provider: "openai", key })).ok, true);
  const settings = { ai_provider: "openai", ai_model: "gpt-e2e", ai_base_url: `${fake.url}/v1`, ai_depth: depth };
  for (const [name, value] of Object.entries(settings))
    await sql(page, "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value", [name, value]);
  try {
    await work(fake);
  } finally {
    await sql(page, "DELETE FROM settings WHERE key IN ('ai_provider', 'ai_model', 'ai_base_url', 'ai_depth')");
    await invokeInPage(page, "delete_api_key", { provider: "openai" });
    await fake.stop();
  }
}

/** What a page does when it opens the timeline with a focus: a router navigation with state, here from the dashboard. */
async function sendFocus(page, focus) {
  await page.getByRole("navigation").getByRole("link", { name: "Dashboard" }).click();
  await page.waitForURL(/#\/$/);
  await page.evaluate((focus) => {
    const idx = (window.history.state?.idx ?? 0) + 1;
    window.history.pushState({ usr: { focus }, key: `focus-${focus.id}`, idx }, "", "#/timeline");
    window.dispatchEvent(new PopStateEvent("popstate", { state: window.history.state }));
  }, focus);
}

const message = (page) => page.locator("[data-drawing-message]");

async function enterDrawing(page) {
  const draw = page.locator("[data-draw-button]");
  await page.waitForFunction(() => !document.querySelector("[data-draw-button]")?.disabled);
  await draw.click();
  await page.locator("[data-drawing-toolbar]").waitFor();
}

async function leaveDrawing(page) {
  await page.locator("[data-drawing-toolbar]").getByRole("button", { name: "Done" }).click();
  await page.locator("[data-drawing-toolbar]").waitFor({ state: "detached" });
}

describe("timeline", { timeout: 600000 }, () => {
  const app = appSession({ accounts: true });
  let page, origin;
  const foreign = [];

  before(async () => {
    const { accounts, serve } = app;
    page = app.page;
    origin = serve.origin;
    // Nothing may come from elsewhere: the page's requests to other origins are refused and noted.
    await page.context().route("**/*", (route) => {
      const url = route.request().url();
      if (new URL(url).origin === origin) return route.continue();
      foreign.push(url);
      return route.abort();
    });
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await sql(page, "INSERT INTO settings (key, value) VALUES ('onboarding_done', 'true') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByLabel("Full name").fill("Tess Trader");
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("checkbox").check({ force: true });
    await page.getByRole("button", { name: "Create Account" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    await page.getByLabel("Digit 1").fill(await accounts.nextCode(EMAIL));
    await page.getByRole("navigation").getByRole("link", { name: "Timeline Chart" }).click();
    await page.getByText("No XAUUSD screenshots up to this date").waitFor();
  });

  it("a pasted chart is saved and selected in the filmstrip", async () => {
    const { id } = await addChart(page, { candles: 0 });
    const [row] = await select(page, "SELECT symbol, timeframe, source FROM screenshots WHERE id = $1", [id]);
    assert.deepEqual(row, { symbol: "XAUUSD", timeframe: "H1", source: "TradingView" });
    assert.match(await page.locator("[data-viewer-title]").textContent(), /^XAUUSD · H1 — \d\d:\d\d$/);
  });

  for (const dark of [false, true]) {
    it(`reads the price axis of a ${dark ? "dark" : "light"} chart within a pixel of its true rows`, async () => {
      const { id, truth, labelPrices } = await addChart(page, { dark, candles: 0 });
      await enterDrawing(page);
      await message(page).filter({ hasText: "Calibrated automatically from 9 prices on the axis." }).waitFor({ timeout: 60000 });
      const { calibration } = await drawingOnceSaved(page, id, (doc) => doc.calibration !== null);
      assert.equal(calibration.source, "ocr");
      for (const price of labelPrices) {
        const y = calibration.y1 + ((price - calibration.p1) * (calibration.y2 - calibration.y1)) / (calibration.p2 - calibration.p1);
        const trueY = truth.y0 + (price - truth.p0) / truth.perPixel;
        assert.ok(Math.abs(y - trueY) <= 1, `${price} at ${y}, truly at ${trueY}`);
      }
      await leaveDrawing(page);
    });
  }

  it("says so when the axis has only three readable prices, and writes nothing", async () => {
    const { id } = await addChart(page, { labels: 3, spacing: 200, candles: 0 });
    await enterDrawing(page);
    await message(page).filter({ hasText: "Couldn’t read the price axis. Click Calibrate to set two prices by hand." }).waitFor({ timeout: 60000 });
    assert.equal(await drawingOf(page, id), null);
    await leaveDrawing(page);
  });

  it("a 5-pixel drag makes nothing and a 6-pixel one a zone; Clear keeps the calibration", async () => {
    const { id } = await addChart(page, { candles: 0 });
    await enterDrawing(page);
    await message(page).filter({ hasText: "Calibrated automatically" }).waitFor({ timeout: 60000 });
    const toolbar = page.locator("[data-drawing-toolbar]");
    await toolbar.getByRole("radio", { name: "Zone" }).click();
    const box = await page.locator("[data-image-box]").boundingBox();
    const x = Math.round(box.x + box.width / 3);
    const y = Math.round(box.y + box.height / 3);
    const drag = async (from, distance) => {
      await page.mouse.move(x, from);
      await page.mouse.down();
      await page.mouse.move(x, from + distance, { steps: 3 });
      await page.mouse.up();
    };
    await drag(y, 5);
    await drag(y + 40, 6);
    await page.locator("[data-shape=zone]").first().waitFor();
    assert.equal(await page.locator("[data-shape=zone]").count(), 1);
    await waitUntil(async () => (await drawingOf(page, id))?.shapes.length === 1);
    const { shapes, calibration } = await drawingOf(page, id);
    assert.equal(shapes[0].source, "manual");

    await toolbar.getByRole("button", { name: "Clear" }).click();
    await waitUntil(async () => (await drawingOf(page, id))?.shapes.length === 0);
    assert.deepEqual((await drawingOf(page, id)).calibration, calibration);
    assert.equal(await toolbar.getByRole("button", { name: "Clear" }).isDisabled(), true);
    await message(page).filter({ hasText: /^Calibrated from the axis · [\d,.]+ – [\d,.]+$/ }).waitFor();
  });

  it("a failed save shows in the toolbar's red line, the zone stays on screen and the next change saves it", async () => {
    const id = await newestId(page);
    let failed = false;
    await page.route("**/ipc/plugin%3Asql%7Cexecute", (route) => {
      if (!failed && (route.request().postData() ?? "").includes("screenshot_drawings")) {
        failed = true;
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("disk I/O error") });
      }
      return route.fallback();
    });
    const toolbar = page.locator("[data-drawing-toolbar]");
    await toolbar.getByRole("radio", { name: "Zone" }).click();
    const box = await page.locator("[data-image-box]").boundingBox();
    const drag = async (y) => {
      await page.mouse.move(box.x + 100, y);
      await page.mouse.down();
      await page.mouse.move(box.x + 100, y + 30, { steps: 3 });
      await page.mouse.up();
    };
    await drag(box.y + 150);
    await toolbar.getByRole("alert").filter({ hasText: "disk I/O error" }).waitFor();
    assert.equal(await page.locator("[data-shape=zone]").count(), 1);
    assert.equal((await drawingOf(page, id)).shapes.length, 0);
    await page.unroute("**/ipc/plugin%3Asql%7Cexecute");
    await drag(box.y + 250);
    await waitUntil(async () => (await drawingOf(page, id)).shapes.length === 2);
    await toolbar.getByRole("alert").waitFor({ state: "detached" });
    // Leave the chart as the next test expects it: calibrated, no shapes.
    await toolbar.getByRole("button", { name: "Clear" }).click();
  });

  it("offers Draw with AI only with a provider set up", async () => {
    const button = page.locator("[data-drawing-toolbar]").getByRole("button", { name: "Draw with AI" });
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.getAttribute("title"), "Connect an AI in Settings → AI Provider to draw with AI");
    await leaveDrawing(page);
  });

  it("a save that cannot reach the host is worded as a lost connection, and the card says so after Done until a save succeeds", async () => {
    const id = await newestId(page);
    const unsaved = "Couldn’t save the drawings of this screenshot, so what you see is not stored until a change saves it: " +
      "Lost the connection to Fern Quill, so this didn’t go through. Check that Fern Quill is still running, then try again.";
    const drawingSaves = (route) =>
      (route.request().postData() ?? "").includes("screenshot_drawings") ? route.abort() : route.fallback();
    const toolbar = page.locator("[data-drawing-toolbar]");
    const cardLine = page.locator("[data-viewer-card] [data-drawing-save-error]");
    const drag = async (y) => {
      const box = await page.locator("[data-image-box]").boundingBox();
      await page.mouse.move(box.x + 100, box.y + y);
      await page.mouse.down();
      await page.mouse.move(box.x + 100, box.y + y + 30, { steps: 3 });
      await page.mouse.up();
    };
    await page.route("**/ipc/plugin%3Asql%7Cexecute", drawingSaves);
    try {
      await enterDrawing(page);
      await toolbar.getByRole("radio", { name: "Zone" }).click();
      await drag(150);
      await toolbar.getByRole("alert").filter({ hasText: unsaved }).waitFor();
      await leaveDrawing(page);
      assert.equal(await cardLine.textContent(), unsaved);
      assert.equal(await page.locator("[data-shape=zone]").count(), 1);
      assert.equal((await drawingOf(page, id)).shapes.length, 0);
    } finally {
      await page.unroute("**/ipc/plugin%3Asql%7Cexecute", drawingSaves);
    }
    await enterDrawing(page);
    await toolbar.getByRole("radio", { name: "Zone" }).click();
    await drag(250);
    await waitUntil(async () => (await drawingOf(page, id)).shapes.length === 2);
    await toolbar.getByRole("alert").waitFor({ state: "detached" });
    await toolbar.getByRole("button", { name: "Clear" }).click();
    await waitUntil(async () => (await drawingOf(page, id)).shapes.length === 0);
    await leaveDrawing(page);
    assert.equal(await cardLine.count(), 0);
  });

  it("Auto levels draws zones from the candles measured on the image", async () => {
    const { id } = await addChart(page);
    await enterDrawing(page);
    await message(page).filter({ hasText: "Calibrated automatically" }).waitFor({ timeout: 60000 });
    await page.locator("[data-auto-levels]").click();
    await message(page).filter({ hasText: /^Drew \d+ zones? from the candles on the image\.$/ }).waitFor({ timeout: 30000 });
    const drawing = await drawingOnceSaved(page, id, (doc) => doc.trend !== null);
    assert.ok(drawing.shapes.length > 0);
    assert.ok(drawing.shapes.every((shape) => shape.kind === "zone" && shape.source === "image"));
    assert.equal(drawing.trend.source, "image");
    await leaveDrawing(page);
  });

  it("Auto levels prefers imported candles that reach the chart time", async () => {
    const hour = Math.floor(Date.now() / 3600000) * 3600;
    const { id, candlePrices } = await addChart(page);
    const values = [];
    const rows = candlePrices.map((c, i) => {
      values.push(hour - (candlePrices.length - 1 - i) * 3600, c.open, c.high, c.low, c.close);
      const n = i * 5;
      return `('XAUUSD', 'H1', $${n + 1}, $${n + 2}, $${n + 3}, $${n + 4}, $${n + 5})`;
    });
    await sql(page, `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${rows.join(", ")}`, values);
    await enterDrawing(page);
    await message(page).filter({ hasText: "Calibrated automatically" }).waitFor({ timeout: 60000 });
    await page.locator("[data-auto-levels]").click();
    await message(page).filter({ hasText: /^Drew \d+ zones? from your candles\.$/ }).waitFor({ timeout: 30000 });
    const drawing = await drawingOnceSaved(page, id, (doc) => doc.trend !== null);
    assert.ok(drawing.shapes.length > 0 && drawing.shapes.every((shape) => shape.source === "candles"));
    assert.deepEqual(drawing.trend && { tf: drawing.trend.tf, source: drawing.trend.source }, { tf: "H1", source: "candles" });
    await leaveDrawing(page);
    // The market context reads the same candles (they were written behind the page's back: reload).
    await page.reload();
    await page.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();
    const context = page.locator("[data-market-context=ok]");
    await context.waitFor();
    assert.match(await context.textContent(), /H1 (Uptrend|Downtrend|Range)/);
    await sql(page, "DELETE FROM candles");
  });

  it("a drawing that cannot be read keeps drawing off and is never overwritten", async () => {
    let failed = false;
    await page.route("**/ipc/plugin%3Asql%7Cselect", (route) => {
      if (!failed && (route.request().postData() ?? "").includes("FROM screenshot_drawings")) {
        failed = true;
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("database is locked") });
      }
      return route.fallback();
    });
    try {
      const { id } = await addChart(page, { candles: 0 });
      await page.locator("[data-drawing-load-error]").filter({ hasText: "database is locked" }).waitFor();
      await page.locator("[data-viewer-card] img").first().waitFor();
      await page.waitForFunction(() => document.querySelector("[data-viewer-card] img")?.complete);
      assert.equal(await page.locator("[data-draw-button]").isDisabled(), true);
      assert.equal(await drawingOf(page, id), null);
    } finally {
      await page.unroute("**/ipc/plugin%3Asql%7Cselect");
    }
  });

  it("writes the notes once when they lose focus, and not again without a change", async () => {
    const writes = [];
    const watch = (request) => {
      if (request.url().endsWith("/ipc/plugin%3Asql%7Cexecute") && (request.postData() ?? "").includes("UPDATE screenshots SET note")) writes.push(request.postData());
    };
    page.on("request", watch);
    try {
      const notes = page.locator("textarea[name=detail-notes]");
      await notes.fill("  Range break above the Asian high  ");
      await page.locator("[data-viewer-title]").click();
      await waitUntil(async () => (await select(page, "SELECT note FROM screenshots WHERE id = $1", [await newestId(page)]))[0].note !== null);
      await notes.focus();
      await page.locator("[data-viewer-title]").click();
      await notes.focus();
      await notes.fill("Range break above the Asian high ");
      await page.locator("[data-viewer-title]").click();
      assert.equal(writes.length, 1);
      assert.equal((await select(page, "SELECT note FROM screenshots WHERE id = $1", [await newestId(page)]))[0].note, "Range break above the Asian high");
    } finally {
      page.off("request", watch);
    }
  });

  it("the delete dialog lists everything that goes with a screenshot linked to two trades", async () => {
    const id = await newestId(page);
    for (const hour of ["08", "09"]) {
      await sql(page, "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, followed_plan) VALUES ($1, 'XAUUSD', 'BUY', 2650, 2640, 2670, 1)", [`2024-05-06T${hour}:00`]);
      await sql(page, "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES ((SELECT MAX(id) FROM trades), $1, 'BEFORE')", [id]);
    }
    await sql(page, "INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) VALUES ($1, 'local', 'm', 'sideways', 'low', '{}')", [id]);
    await sql(page, "INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, '{\"shapes\":[]}') ON CONFLICT (screenshot_id) DO NOTHING", [id]);
    for (const tag of ["HTF uptrend", "London", "Retest"]) {
      await sql(page, "INSERT INTO tags (name) VALUES ($1) ON CONFLICT (name) DO NOTHING", [tag]);
      await sql(page, "INSERT INTO screenshot_tags (screenshot_id, tag_id) SELECT $1, id FROM tags WHERE name = $2", [id, tag]);
    }
    // Written behind the page's back: a reload shows them.
    await page.reload();
    await page.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();

    await page.getByRole("button", { name: "Delete screenshot" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete this screenshot?" });
    const items = dialog.locator("[data-also-removed] li");
    await items.first().waitFor();
    assert.deepEqual(await items.allTextContents(), [
      "Its links to 2 trades in your Journal",
      "1 AI analysis",
      "Its drawings and price calibration",
      "3 tags",
    ]);
    await dialog.getByText("The trades themselves stay in your Journal.").waitFor();
    await dialog.getByRole("button", { name: "Delete Screenshot" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM screenshots WHERE id = $1", [id]), [{ n: 0 }]);
    assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM trades"), [{ n: 2 }]);
    assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM trade_screenshots WHERE screenshot_id = $1", [id]), [{ n: 0 }]);
  });

  it("at full depth, a zone the trader draws while the AI works is still there when its answer arrives", async () => {
    await withFakeAi(page, "full", async (fake) => {
      const { id } = await addChart(page);
      await enterDrawing(page);
      await message(page).filter({ hasText: "Calibrated automatically" }).waitFor({ timeout: 60000 });
      const read = {
        structure: "Highs and lows overlap.",
        key_zones: [],
        weak_zones: [],
        trend_line: [],
        pattern: { name: "none", points: [] },
        explanation: "Price ranges between the two shelves.",
        above: "",
        below: "",
      };
      const reply = { status: 200, json: { choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify(read) }, finish_reason: "stop" }] }, hold: "deep" };
      await fake.script("POST /v1/chat/completions", [reply]);
      const toolbar = page.locator("[data-drawing-toolbar]");
      await toolbar.getByRole("button", { name: "Draw with AI · Full" }).click();
      await waitUntil(async () => (await fake.requests()).some((request) => request.path === "/v1/chat/completions"), 60000);
      await toolbar.getByRole("button", { name: /^AI is drawing… \d+s$/ }).waitFor();

      await toolbar.getByRole("radio", { name: "Zone" }).click();
      const box = await page.locator("[data-image-box]").boundingBox();
      await page.mouse.move(box.x + 120, box.y + 60);
      await page.mouse.down();
      await page.mouse.move(box.x + 120, box.y + 90, { steps: 3 });
      await page.mouse.up();
      await waitUntil(async () => (await drawingOf(page, id)).shapes.some((shape) => shape.source === "manual"));

      await fake.release("deep");
      await message(page).filter({ hasText: "The AI marked key zones, the trend line and the pattern — its note is under the chart." }).waitFor({ timeout: 60000 });
      const drawing = await drawingOnceSaved(page, id, (doc) => doc.note !== null);
      assert.equal(drawing.shapes.filter((shape) => shape.source === "manual").length, 1);
      assert.ok(drawing.shapes.some((shape) => shape.source === "image"));
      assert.equal(drawing.note.text, read.explanation);
      await leaveDrawing(page);
    });
  });

  it("an AI drawing that answers after Done and a move to another screenshot lands on the screenshot it was asked for", async () => {
    await withFakeAi(page, "basic", async (fake) => {
      const { id: other } = await addChart(page, { candles: 0 });
      const { id } = await addChart(page);
      await enterDrawing(page);
      await message(page).filter({ hasText: "Calibrated automatically" }).waitFor({ timeout: 60000 });
      const explanation = "Price sits between the two shelves it touched twice.";
      const reply = { choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify({ explanation }) }, finish_reason: "stop" }] };
      await fake.script("POST /v1/chat/completions", [{ status: 200, json: reply, hold: "late" }]);
      const toolbar = page.locator("[data-drawing-toolbar]");
      await toolbar.getByRole("button", { name: "Draw with AI · Basic" }).click();
      await waitUntil(async () => (await fake.requests()).some((request) => request.path === "/v1/chat/completions"), 60000);

      await leaveDrawing(page);
      await page.locator("[data-viewer-card]").getByRole("button", { name: "Previous screenshot" }).click();
      await page.locator(`[data-tile="${other}"][aria-pressed="true"]`).waitFor();
      await fake.release("late");
      await waitUntil(async () => (await drawingOf(page, id))?.note?.text === explanation, 60000);
      const asked = await drawingOf(page, id);
      assert.ok(asked.shapes.length > 0 && asked.shapes.every((shape) => shape.source === "image"), "the levels stay with the note");
      assert.equal(await drawingOf(page, other), null);

      await page.locator(`[data-tile="${id}"]`).click();
      await page.locator("[data-viewer-card] [data-ai-note]").filter({ hasText: explanation }).waitFor();
    });
  });

  it("a focus sent from another page shows that screenshot and switches to its pair", async () => {
    await sql(page, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ('2024/03/1.png', '2024-03-04T10:15', 'H4', 'EURUSD')");
    const id = await newestId(page);
    await sendFocus(page, { id, chartTime: "2024-03-04T10:15", symbol: "EURUSD" });
    await page.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();
    assert.equal(await page.locator("[data-viewer-title]").textContent(), "EURUSD · H4 — 10:15");
    // The page stores the pair it switched to on its way.
    await untilSetting(page, "active_pair", (value) => value === "EURUSD");
    // The focus is used once: its state is gone from the history entry.
    assert.equal(await page.evaluate(() => window.history.state?.usr ?? null), null);
  });

  it("asked nothing of another origin", () => {
    assert.deepEqual(foreign, []);
  });
});

// Every way the selection moves must leave one viewer card, for the selected
// screenshot, and edits must reach only the screenshot they were made on.
describe("timeline selection", { timeout: 600000 }, () => {
  const app = appSession({ accounts: true });
  let page;
  const shots = {};
  const expected = {};
  const calibration = { y1: 60, p1: 2661.5, y2: 620, p2: 2621.5, source: "manual" };
  const card = () => page.locator("[data-viewer-card]");
  const toolbar = () => page.locator("[data-drawing-toolbar]");

  const ids = () => Object.values(shots);
  const storedDrawings = async () => Object.fromEntries(await Promise.all(ids().map(async (id) => [id, await drawingOf(page, id)])));
  /** Notes what the edit left in the store for the screenshot it was made on. */
  async function edited(id, done) {
    await waitUntil(async () => done(await drawingOf(page, id)));
    expected[id] = await drawingOf(page, id);
  }
  /** After a move: one card, showing `id`, not in drawing mode, and every stored drawing as the edits left it. */
  async function shows(id, how) {
    await page.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();
    assert.equal(await card().count(), 1, `one viewer card after ${how}`);
    const [row] = await select(page, "SELECT symbol, timeframe, chart_time FROM screenshots WHERE id = $1", [id]);
    assert.equal(await card().locator("[data-viewer-title]").textContent(), `${row.symbol} · ${row.timeframe} — ${row.chart_time.slice(11)}`, how);
    assert.equal(await toolbar().count(), 0, `drawing mode is off after ${how}`);
    assert.deepEqual(await storedDrawings(), expected, `stored drawings after ${how}`);
  }
  async function enterDrawing() {
    await page.waitForFunction(() => !document.querySelector("[data-viewer-card] [data-draw-button]")?.disabled);
    await card().locator("[data-draw-button]").click();
    await toolbar().waitFor();
  }
  /** Image pixels to screen pixels on the viewer card (the charts are 1200 by 700). */
  async function at(x, y) {
    const box = await card().locator("[data-image-box]").boundingBox();
    return { x: box.x + (x * box.width) / 1200, y: box.y + (y * box.height) / 700 };
  }
  async function drawZone(y) {
    await toolbar().getByRole("radio", { name: "Zone" }).click();
    const from = await at(400, y);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x, from.y + 40, { steps: 3 });
    await page.mouse.up();
  }
  async function selectZoneAt(y) {
    await toolbar().getByRole("radio", { name: "Select" }).click();
    const point = await at(600, y);
    await page.mouse.click(point.x, point.y);
    await card().locator("[data-shape=zone][data-selected]").waitFor();
  }
  const clickTile = (id) => page.locator(`[data-tile="${id}"]`).click();

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "selection@example.com" });
    await page.getByRole("navigation").getByRole("link", { name: "Timeline Chart" }).click();
    await page.getByText("No XAUUSD screenshots up to this date").waitFor();
    for (const name of ["a", "b", "c"]) shots[name] = (await addChart(page, { candles: 0 })).id;
    // A EURUSD screenshot for the focus and the pair switch, showing the first chart's file.
    const [{ file_path: file }] = await select(page, "SELECT file_path FROM screenshots WHERE id = $1", [shots.a]);
    await sql(page, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, '2024-03-04T10:15', 'H4', 'EURUSD')", [file]);
    shots.e = await newestId(page);
    // Each screenshot starts with a calibrated drawing of its own: one zone.
    for (const id of ids()) {
      expected[id] = { shapes: [{ id: `seed${id}`, kind: "zone", tone: "support", source: "manual", y1: 300, y2: 360 }], calibration, trend: null, note: null };
      await sql(page, "INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, $2)", [id, JSON.stringify(expected[id])]);
    }
    await page.reload();
    await page.locator(`[data-tile="${shots.c}"][aria-pressed="true"]`).waitFor();
  });

  it("keeps one card through every move, and each edit on its own screenshot", async () => {
    const { a, b, c, e } = shots;
    await shows(c, "the reload");

    await clickTile(a);
    await shows(a, "a filmstrip click");
    await enterDrawing();
    await drawZone(100);
    await edited(a, (doc) => doc.shapes.length === 2);

    // Away in drawing mode, and back with the arrow key: drawing mode stays off.
    await clickTile(b);
    await shows(b, "a filmstrip click in drawing mode");
    await page.keyboard.press("ArrowLeft");
    await shows(a, "Arrow Left");
    await enterDrawing();
    await drawZone(450);
    await edited(a, (doc) => doc.shapes.length === 3);
    // A zone of this screenshot stays selected while the selection moves on.
    await selectZoneAt(330);
    await clickTile(b);
    await shows(b, "a filmstrip click with a zone selected");

    // Clear and Delete on B reach only B.
    await enterDrawing();
    await toolbar().getByRole("button", { name: "Clear" }).click();
    await edited(b, (doc) => doc.shapes.length === 0);
    await drawZone(200);
    await edited(b, (doc) => doc.shapes.length === 1);
    // The new zone is the selected one.
    await page.keyboard.press("Delete");
    await edited(b, (doc) => doc.shapes.length === 0);
    assert.deepEqual(await storedDrawings(), expected);
    await toolbar().getByRole("button", { name: "Done" }).click();

    await card().getByRole("button", { name: "Next screenshot" }).click();
    await shows(c, "the Newer button");
    await card().getByRole("button", { name: "Previous screenshot" }).click();
    await shows(b, "the Older button");
    await page.keyboard.press("ArrowRight");
    await shows(c, "Arrow Right");

    await card().getByRole("button", { name: "Full screen", exact: true }).click();
    const viewer = page.locator("[data-image-viewer]");
    await viewer.getByRole("button", { name: "Previous screenshot" }).click();
    await shows(b, "previous in full screen");
    await viewer.getByRole("button", { name: "Next screenshot" }).click();
    await shows(c, "next in full screen");
    await page.keyboard.press("Escape");
    await viewer.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Delete screenshot" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete this screenshot?" });
    await dialog.getByRole("button", { name: "Delete Screenshot" }).click();
    await dialog.waitFor({ state: "detached" });
    delete shots.c;
    delete expected[c];
    await shows(b, "a delete");

    const pickPair = async (name) => {
      await page.getByRole("button", { name: /Active pair/ }).click();
      await page.getByRole("listbox", { name: "Active pair" }).getByRole("option", { name }).first().click();
    };
    await pickPair(/^All pairs/);
    await clickTile(e);
    await shows(e, "a filmstrip click under all pairs");
    await pickPair(/^XAUUSD/);
    await shows(b, "a pair switch");

    await sendFocus(page, { id: e, chartTime: "2024-03-04T10:15", symbol: "EURUSD" });
    await shows(e, "a focus from another page");
  });
});

// Draw with AI and the plain AI read answer late, against a fake provider that
// holds its answer back: what the trader did meanwhile stays as the trader left
// it, and an answer for a screenshot deleted meanwhile writes nothing at all.
describe("timeline, while the AI works", { timeout: 600000 }, () => {
  const app = appSession({ accounts: true });
  let page;
  const toolbar = () => page.locator("[data-drawing-toolbar]");
  const read = {
    structure: "Highs and lows overlap.",
    key_zones: ["Z1"],
    weak_zones: [],
    trend_line: [],
    pattern: { name: "none", points: [] },
    explanation: "Price ranges between the two shelves.",
    above: "",
    below: "",
  };
  const chat = (content, hold) => ({
    status: 200,
    json: { choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify(content) }, finish_reason: "stop" }] },
    hold,
  });
  const manualShapes = (doc) => (doc?.shapes ?? []).filter((shape) => shape.source === "manual");

  /** A zone dragged over the image, in image rows of the 1200 by 700 chart. */
  async function drawZone(y1, y2) {
    await toolbar().getByRole("radio", { name: "Zone" }).click();
    const box = await page.locator("[data-viewer-card] [data-image-box]").boundingBox();
    const x = box.x + box.width * 0.3;
    await page.mouse.move(x, box.y + (y1 * box.height) / 700);
    await page.mouse.down();
    await page.mouse.move(x, box.y + (y2 * box.height) / 700, { steps: 3 });
    await page.mouse.up();
  }

  /** A screen point where the shape itself takes the pointer (automatic zones may lie over parts of it). */
  async function pointOn(shapeId) {
    const point = await page.evaluate((shapeId) => {
      const shape = document.querySelector(`[data-viewer-card] [data-shape-id="${shapeId}"]`);
      const box = shape?.getBoundingClientRect();
      if (!box) return null;
      for (let y = box.top + 1; y < box.bottom; y += 1)
        for (const fraction of [0.5, 0.2, 0.8]) {
          const x = box.left + box.width * fraction;
          if (document.elementFromPoint(x, y)?.closest("[data-shape-id]")?.getAttribute("data-shape-id") === shapeId) return { x, y };
        }
      return null;
    }, shapeId);
    assert.ok(point, `shape ${shapeId} can be reached with the pointer`);
    return point;
  }

  async function selectShape(shapeId) {
    await toolbar().getByRole("radio", { name: "Select" }).click();
    const { x, y } = await pointOn(shapeId);
    await page.mouse.click(x, y);
    await page.locator(`[data-viewer-card] [data-shape-id="${shapeId}"][data-selected]`).waitFor();
  }

  async function moveShape(shapeId, dy) {
    await toolbar().getByRole("radio", { name: "Select" }).click();
    const { x, y } = await pointOn(shapeId);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + dy, { steps: 4 });
    await page.mouse.up();
  }

  /** A chart with candles, calibrated in drawing mode. */
  async function calibratedChart() {
    const { id } = await addChart(page);
    await enterDrawing(page);
    await message(page).filter({ hasText: "Calibrated automatically" }).waitFor({ timeout: 60000 });
    await drawingOnceSaved(page, id, (doc) => doc.calibration !== null);
    return id;
  }

  /** Presses Draw with AI and waits until the fake provider holds the question. */
  async function askAndWait(fake, depth) {
    await toolbar().getByRole("button", { name: `Draw with AI · ${depth === "full" ? "Full" : "Basic"}` }).click();
    await waitUntil(async () => (await fake.requests()).some((request) => request.path === "/v1/chat/completions"), 60000);
    await toolbar().getByRole("button", { name: /^AI is drawing… \d+s$/ }).waitFor();
  }

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "late-ai@example.com" });
    await page.getByRole("navigation").getByRole("link", { name: "Timeline Chart" }).click();
    await page.getByText("No XAUUSD screenshots up to this date").waitFor();
  });

  it("a deep read that lands after Done and a move away keeps the zones the trader moved, deleted and added", async () => {
    await withFakeAi(page, "full", async (fake) => {
      const { id: other } = await addChart(page, { candles: 0 });
      const id = await calibratedChart();
      await drawZone(20, 50);
      await drawZone(100, 130);
      await waitUntil(async () => manualShapes(await drawingOf(page, id)).length === 2);
      const [moved, deleted] = manualShapes(await drawingOf(page, id));

      await fake.script("POST /v1/chat/completions", [chat(read, "deep")]);
      await askAndWait(fake, "full");
      // The levels step has landed: its zones are stored beside the trader's.
      await waitUntil(async () => (await drawingOf(page, id)).shapes.some((shape) => shape.source === "image"));

      await moveShape(moved.id, 60);
      await waitUntil(async () => manualShapes(await drawingOf(page, id)).find((shape) => shape.id === moved.id).y1 !== moved.y1);
      await selectShape(deleted.id);
      await page.keyboard.press("Delete");
      await waitUntil(async () => !manualShapes(await drawingOf(page, id)).some((shape) => shape.id === deleted.id));
      await drawZone(300, 340);
      await waitUntil(async () => manualShapes(await drawingOf(page, id)).length === 2);
      const left = manualShapes(await drawingOf(page, id));
      assert.notEqual(left[0].y1, moved.y1, "the zone moved");

      await leaveDrawing(page);
      await page.locator("[data-viewer-card]").getByRole("button", { name: "Previous screenshot" }).click();
      await page.locator(`[data-tile="${other}"][aria-pressed="true"]`).waitFor();
      await fake.release("deep");
      const landed = await drawingOnceSaved(page, id, (doc) => doc.note !== null);
      assert.deepEqual(manualShapes(landed), left, "every zone as the trader left it");
      assert.equal(landed.note.text, read.explanation);
      assert.ok(landed.shapes.some((shape) => shape.source === "image" && shape.key === true), "the key zone is marked");
      assert.equal(await drawingOf(page, other), null);
    });
  });

  it("a deep read that lands after Clear leaves the cleared shapes away and adds only its own note", async () => {
    await withFakeAi(page, "full", async (fake) => {
      const id = await calibratedChart();
      await drawZone(20, 50);
      await waitUntil(async () => manualShapes(await drawingOf(page, id)).length === 1);

      await fake.script("POST /v1/chat/completions", [chat(read, "cleared")]);
      await askAndWait(fake, "full");
      await waitUntil(async () => (await drawingOf(page, id)).shapes.some((shape) => shape.source === "image"));
      await toolbar().getByRole("button", { name: "Clear" }).click();
      await waitUntil(async () => (await drawingOf(page, id)).shapes.length === 0);
      const { calibration } = await drawingOf(page, id);

      await fake.release("cleared");
      await message(page).filter({ hasText: "The AI marked key zones, the trend line and the pattern — its note is under the chart." }).waitFor({ timeout: 60000 });
      const landed = await drawingOnceSaved(page, id, (doc) => doc.note !== null);
      assert.deepEqual(landed.shapes, []);
      assert.equal(landed.trend, null);
      assert.deepEqual(landed.calibration, calibration);
      assert.equal(landed.note.text, read.explanation);
      assert.equal(await page.locator("[data-viewer-card] [data-shape]").count(), 0);
      await leaveDrawing(page);
    });
  });

  const drawAiRoads = [
    { depth: "full", away: "Done", older: { ...read, explanation: "Older read: price ranges." }, newer: { ...read, explanation: "Newer read: price ranges." } },
    { depth: "basic", away: "another screenshot and back", older: { explanation: "Older read: two shelves." }, newer: { explanation: "Newer read: two shelves." } },
  ];
  for (const { depth, away, older, newer } of drawAiRoads) {
    it(`Draw with AI at ${depth} depth, still waiting after ${away}, starts no second read and keeps the trader's zones`, async () => {
      await withFakeAi(page, depth, async (fake) => {
        const other = away === "Done" ? null : (await addChart(page, { candles: 0 })).id;
        const id = await calibratedChart();
        await drawZone(20, 50);
        await waitUntil(async () => manualShapes(await drawingOf(page, id)).length === 1);

        await fake.script("POST /v1/chat/completions", [chat(older, "older"), chat(newer, "newer")]);
        await askAndWait(fake, depth);
        await leaveDrawing(page);
        if (other !== null) {
          await page.locator("[data-viewer-card]").getByRole("button", { name: "Previous screenshot" }).click();
          await page.locator(`[data-tile="${other}"][aria-pressed="true"]`).waitFor();
          await page.locator(`[data-tile="${id}"]`).click();
          await page.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();
        }
        await enterDrawing(page);
        const button = toolbar().locator("[data-draw-ai]");
        // Pressed only once the toolbar has read the AI settings, when a press could start a read.
        await toolbar().locator(`[data-draw-ai][title^="${depth === "full" ? "Full:" : "Basic:"}"]`).waitFor();
        await button.click({ force: true });
        await toolbar().getByRole("button", { name: /^AI is drawing… \d+s$/ }).waitFor();
        await drawZone(300, 340);
        await waitUntil(async () => manualShapes(await drawingOf(page, id)).length === 2);
        const drawn = manualShapes(await drawingOf(page, id));
        // Ample time for a second read's levels step and question to reach the provider.
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1500)));

        // Answers of a second read, had one started, then of the first: the older one lands last.
        await fake.release("newer");
        await fake.release("older");
        const done = depth === "full" ? "The AI marked key zones, the trend line and the pattern — its note is under the chart." : "The AI explained the levels — its note is under the chart.";
        await message(page).filter({ hasText: done }).waitFor({ timeout: 60000 });
        const landed = await drawingOnceSaved(page, id, (doc) => doc.note?.text === older.explanation);
        const asked = (await fake.requests()).filter((request) => request.path === "/v1/chat/completions");
        assert.equal(asked.length, 1, "one read was asked for");
        const [row] = await select(page, "SELECT data_json FROM screenshot_drawings WHERE screenshot_id = $1", [id]);
        assert.ok(!row.data_json.includes(newer.explanation));
        assert.deepEqual(manualShapes(landed), drawn, "the trader's zones as they were");
        assert.ok(landed.shapes.some((shape) => shape.source === "image"), "the levels stay with the note");
        await button.filter({ hasText: `Draw with AI · ${depth === "full" ? "Full" : "Basic"}` }).waitFor();
        await leaveDrawing(page);
        if (other !== null) assert.equal(await drawingOf(page, other), null);
      });
    });
  }

  const chartRead = {
    structure: "range",
    summary: "Price ranges under the 2,650 shelf.",
    observations: ["Each bounce stalls at the shelf."],
    above: "",
    below: "",
    key_levels: [],
  };
  const lateAnswers = [
    { what: "a deep read", depth: "full", command: "deep_read_chart", content: read },
    { what: "a level explanation", depth: "basic", command: "explain_analysis", content: { explanation: "Between two shelves." } },
    { what: "a plain AI read", depth: "full", command: "analyze_chart", content: chartRead },
  ].flatMap((answer) => [
    { ...answer, elsewhere: false },
    ...(answer.command === "explain_analysis" ? [] : [{ ...answer, elsewhere: true }]),
  ]);
  for (const { what, depth, command, content, elsewhere } of lateAnswers) {
    const how = elsewhere ? "in another page, writes nothing and logs nothing" : "sends nothing and logs nothing";
    it(`${what} that lands after its screenshot was deleted ${how}`, async () => {
      await withFakeAi(page, depth, async (fake) => {
        const id = await calibratedChart();
        await fake.script("POST /v1/chat/completions", [chat(content, "gone")]);
        if (command === "analyze_chart") {
          await leaveDrawing(page);
          const panel = page.locator("[data-screenshot-panel]");
          await panel.getByRole("radio", { name: "AI Analysis" }).click();
          await panel.getByRole("button", { name: "Analyze" }).click();
          await panel.getByRole("button", { name: /^Reading chart… \d+s$/ }).waitFor();
          // The read goes on while the details, with the delete button, are shown.
          await panel.getByRole("radio", { name: "Details" }).click();
        } else {
          await askAndWait(fake, depth);
          if (!elsewhere) await leaveDrawing(page);
        }

        // Deleted here, or in a second page of the same host while this one still shows it.
        const deleter = elsewhere ? await page.context().newPage() : page;
        if (elsewhere) await deleter.goto(page.url());
        await deleter.locator(`[data-tile="${id}"][aria-pressed="true"]`).waitFor();
        await deleter.getByRole("button", { name: "Delete screenshot" }).click();
        const dialog = deleter.getByRole("dialog", { name: "Delete this screenshot?" });
        await dialog.getByRole("button", { name: "Delete Screenshot" }).click();
        await dialog.waitFor({ state: "detached" });
        if (elsewhere) await deleter.close();
        assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM screenshots WHERE id = $1", [id]), [{ n: 0 }]);

        const sent = [];
        const errors = [];
        const onRequest = (request) => {
          const body = request.postData() ?? "";
          if (!/screenshot_drawings|ai_analyses/.test(body)) return;
          const values = JSON.parse(body).values ?? [];
          if (values[0] === id) sent.push(body);
        };
        const onConsole = (entry) => entry.type() === "error" && errors.push(entry.text());
        const onError = (error) => errors.push(error.message);
        page.on("request", onRequest);
        page.on("console", onConsole);
        page.on("pageerror", onError);
        try {
          const answered = page.waitForResponse((response) => response.url().endsWith(`/ipc/${command}`), { timeout: 60000 });
          await fake.release("gone");
          assert.equal((await answered).ok(), true);
          // What the page does with the answer follows in a few turns; give it ample time to show.
          await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1500)));
        } finally {
          page.off("request", onRequest);
          page.off("console", onConsole);
          page.off("pageerror", onError);
        }
        // Unaware of the other page's delete, this one may still ask; the journal then writes nothing.
        if (!elsewhere) assert.deepEqual(sent, []);
        assert.deepEqual(errors, []);
        assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM screenshot_drawings WHERE screenshot_id = $1", [id]), [{ n: 0 }]);
        assert.deepEqual(await select(page, "SELECT COUNT(*) AS n FROM ai_analyses WHERE screenshot_id = $1", [id]), [{ n: 0 }]);
        if (elsewhere) {
          // This page still shows the screenshot the other one deleted.
          await page.reload();
          await page.getByRole("heading", { name: "Timeline Chart", level: 1 }).waitFor();
        }
      });
    });
  }

  it("a deep read that lands after another page restored a backup writes nothing into the screenshot that took its id", async () => {
    await withFakeAi(page, "full", async (fake) => {
      // A backup from before the screenshot, so the restored journal hands its id out again.
      const label = "2026-01-31 1000 before the chart";
      await backUp(page, label);
      const id = await calibratedChart();
      await fake.script("POST /v1/chat/completions", [chat(read, "restored")]);
      await askAndWait(fake, "full");
      // This page does not look at its journal meanwhile (asleep, or not yet due to).
      await page.route("**/ipc/journal_id", (call) => call.abort());

      const other = await page.context().newPage();
      try {
        await other.goto(`${page.url().split("#")[0]}#/settings`);
        await other.getByRole("button", { name: "Restore…" }).click();
        const dialog = other.getByRole("dialog");
        await dialog.getByRole("radio").filter({ hasText: label }).click();
        const restored = other.waitForEvent("load");
        await dialog.getByRole("button", { name: "Restore", exact: true }).click();
        await restored;
        await other.getByRole("navigation").getByRole("link", { name: "Timeline Chart" }).click();
        const { id: taken } = await addChart(other, { candles: 0 });
        assert.equal(taken, id, "the restored journal gave the new chart the id of the one the AI reads");

        const reloaded = page.waitForEvent("load");
        const refused = page.waitForResponse(
          async (response) => response.status() === 400 && (await response.text()).includes('"journalReplaced"'),
        );
        await recordReplacedOverlay(page);
        await fake.release("restored");
        await refused;
        await page.unroute("**/ipc/journal_id");
        await reloaded;
        assert.match(await replacedOverlaySeen(page), /^This journal was replaced in another window/);
        assert.equal(await drawingOf(other, taken), null);
        assert.deepEqual(await select(other, "SELECT COUNT(*) AS n FROM ai_analyses WHERE screenshot_id = $1", [taken]), [{ n: 0 }]);
      } finally {
        await other.close();
      }
    });
  });
});

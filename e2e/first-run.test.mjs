// The first-run setup in the browser host, signed in against the development
// account server: a fresh journal opens it, each step writes its answers,
// skipping keeps what was answered, an import inside the setup is re-timed
// when the broker zone changes, and a journal with trades never shows it.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { mt5Rows, mt5Text, utf16le } from "./support/mt5-files.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";
import { select, sql } from "./support/journal-sql.mjs";

async function settingsOf(page, keys) {
  const rows = await select(page, `SELECT key, value FROM settings WHERE key IN (${keys.map((_, i) => `$${i + 1}`).join(", ")})`, keys);
  return Object.fromEntries(keys.map((key) => [key, rows.find((row) => row.key === key)?.value ?? null]));
}

const hash = (page) => new URL(page.url()).hash;

/** Starts the interface again at a route, as a new run of the program does. */
async function restartAt(page, route) {
  await page.goto(`${page.url().split("#")[0]}#${route}`);
  await page.reload();
}

// Two H1 weeks from Monday March 11, 2024, where the US clocks have moved and the EU ones not yet.
const H1_FILE = utf16le(mt5Text(mt5Rows({ seed: 21, from: "2024-03-11", weeks: 2, timeframe: "H1", metals: true })));

describe("first-run setup", { timeout: 240000 }, () => {
  const app = appSession({ accounts: true });
  let page;

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "first-run@example.com", name: "  Tess  Trader ", setupDone: false });
  });

  it("opens on a fresh journal, writes each step and keeps the answers when skipped on step 3", async () => {
    assert.equal(hash(page), "#/welcome/1");
    const card = page.getByTestId("setup-card");
    await card.getByRole("heading", { name: "Welcome, Tess. Let’s set up Fern Quill." }).waitFor();
    await card.getByRole("combobox", { name: "Main pair" }).selectOption("EURUSD");
    await card.getByRole("radio", { name: "M15" }).click();
    // A change of language redraws the step in Indonesian and keeps the answers.
    await card.getByRole("radio", { name: "Bahasa Indonesia" }).click();
    await page.getByRole("button", { name: "Lewati pengaturan" }).waitFor();
    assert.equal(await card.getByRole("combobox").inputValue(), "EURUSD");
    await card.getByRole("radio", { name: "English" }).click();
    await page.getByRole("button", { name: "Skip setup" }).waitFor();
    assert.equal(await card.getByRole("radio", { name: "M15" }).getAttribute("aria-checked"), "true");
    await card.getByRole("button", { name: "Continue" }).click();

    await card.getByRole("heading", { name: "How do you trade?" }).waitFor();
    assert.equal(hash(page), "#/welcome/2");
    assert.deepEqual(await settingsOf(page, ["default_pair", "active_pair", "default_timeframe", "language"]), {
      default_pair: "EURUSD",
      active_pair: "EURUSD",
      default_timeframe: "M15",
      language: "en",
    });
    await card.getByRole("radio", { name: "Swing" }).click();
    await card.getByRole("button", { name: "Asia" }).click();
    const trades = card.getByRole("textbox", { name: "Max trades per day" });
    const proceed = card.getByRole("button", { name: "Continue" });
    for (const bad of ["0", "51", "2.5", ""]) {
      await trades.fill(bad);
      assert.equal(await proceed.isDisabled(), true, `continuing with ${JSON.stringify(bad)}`);
    }
    await trades.fill("50");
    await card.getByRole("textbox", { name: "Minimum reward:risk" }).fill("1 : 1,5");
    assert.equal(await proceed.isEnabled(), true);
    await proceed.click();

    await card.getByRole("heading", { name: "Bring your MT5 candles (optional)" }).waitFor();
    assert.deepEqual(await settingsOf(page, ["trading_style", "active_sessions", "max_trades_per_day", "max_losses_per_day", "min_rr", "onboarding_done"]), {
      trading_style: "Swing",
      active_sessions: '["LONDON","NEW_YORK","ASIA"]',
      max_trades_per_day: "50",
      max_losses_per_day: "2",
      min_rr: "1.5",
      onboarding_done: null,
    });
    await page.getByRole("button", { name: "Skip setup" }).click();
    await page.getByRole("heading", { name: "Today's Dashboard" }).waitFor();
    assert.equal(hash(page), "#/");
    const after = await settingsOf(page, ["onboarding_done", "trading_style", "min_rr"]);
    assert.deepEqual(after, { onboarding_done: "true", trading_style: "Swing", min_rr: "1.5" });

    // A later run with the setup done goes straight to the frame, also with an empty journal.
    await restartAt(page, "/");
    await page.getByRole("heading", { name: "Today's Dashboard" }).waitFor();
  });

  it("imports candles from a file without an extension and re-times them when the zone changes, then finishes", async () => {
    await sql(page, "DELETE FROM settings WHERE key = 'onboarding_done'");
    await restartAt(page, "/journal");
    await page.getByTestId("setup-card").waitFor();
    assert.equal(hash(page), "#/welcome/1");
    await page.goto(`${page.url().split("#")[0]}#/welcome/3`);
    const card = page.getByTestId("setup-card");
    await card.getByRole("heading", { name: "Bring your MT5 candles (optional)" }).waitFor();
    assert.equal(await card.getByTestId("setup-zone").inputValue(), "us-dst");

    await card.getByTestId("setup-file").setInputFiles({ name: "XAUUSD_H1", mimeType: "", buffer: Buffer.from(H1_FILE) });
    const dialog = page.getByRole("dialog", { name: "Import OHLC Data" });
    const importButton = dialog.getByRole("button", { name: /^Import \d+ candles$/ });
    await importButton.click();
    await card.getByTestId("setup-imported").filter({ hasText: /^Imported \d+ new candles \(\d+ in the file\) for XAUUSD H1\.$/ }).waitFor();
    assert.equal(await card.getByRole("button", { name: "Skip for now" }).count(), 0);
    const before = await select(page, "SELECT MIN(ts) AS first, COUNT(*) AS n FROM candles");

    await card.getByTestId("setup-zone").selectOption("eu-dst");
    // Waits for the moved candles as well as the saved zone, then checks both.
    const deadline = Date.now() + 30_000;
    for (;;) {
      const [zone] = await select(page, "SELECT value FROM settings WHERE key = 'broker_timezone'");
      const [now] = await select(page, "SELECT MIN(ts) AS first FROM candles");
      if ((zone?.value === "eu-dst" && now.first !== before[0].first) || Date.now() > deadline) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const afterChange = await select(page, "SELECT MIN(ts) AS first, COUNT(*) AS n FROM candles");
    // Broker midnight is an hour later in UTC under the EU rule in these weeks.
    assert.deepEqual(afterChange[0], { first: before[0].first + 3600, n: before[0].n });
    // The page hears that the change is done a moment after it committed.
    await card.locator('[data-testid="setup-zone"]:enabled').waitFor();

    await card.getByRole("button", { name: "Continue" }).click();
    await card.getByRole("heading", { name: "Pick your AI assistant" }).waitFor();
    await card.getByRole("radio", { name: /^Local · Ollama or LM Studio/ }).click();
    await card.getByRole("button", { name: "Finish Setup" }).click();
    await card.getByRole("heading", { name: "You’re all set, Tess" }).waitFor();
    assert.equal(hash(page), "#/welcome/5");
    assert.deepEqual(await settingsOf(page, ["ai_provider", "ai_model", "ai_base_url", "onboarding_done"]), {
      ai_provider: "local",
      ai_model: "qwen2.5vl:3b",
      ai_base_url: "http://127.0.0.1:11434/v1",
      onboarding_done: "true",
    });
    await card.getByRole("button", { name: "Go to Dashboard" }).click();
    await page.getByRole("heading", { name: "Today's Dashboard" }).waitFor();
  });

  it("never shows the setup for a journal with trades, and marks it done", async () => {
    await sql(page, "DELETE FROM settings WHERE key = 'onboarding_done'");
    await sql(
      page,
      "INSERT INTO trades (opened_at, symbol, direction, entry, followed_plan) VALUES ('2025-03-14T09:30', 'XAUUSD', 'BUY', 2650, 1)",
    );
    await restartAt(page, "/journal");
    await page.getByRole("heading", { name: "Journal", exact: true }).waitFor();
    assert.equal(hash(page), "#/journal");
    assert.deepEqual(await settingsOf(page, ["onboarding_done"]), { onboarding_done: "true" });
  });
});

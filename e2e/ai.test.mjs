// The AI interface in the browser host against the fake AI provider and the
// throwaway keyring of scripts/with-keyring: the provider card's status pill
// and test, API keys in the real keyring, and no AI traffic before a
// provider is set up.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { appSession } from "./support/app-session.mjs";
import { startFakeAi } from "./support/fake-ai.mjs";
import { invokeInPage } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const DB = "sqlite:fernquill.db";
const KEY = "sk-e2e-5f1c";

async function sql(page, query, values = []) {
  const answer = await invokeInPage(page, "plugin:sql|execute", { db: DB, query, values });
  assert.equal(answer.ok, true, JSON.stringify(answer.value));
}

async function settingsOf(page) {
  const answer = await invokeInPage(page, "plugin:sql|select", {
    db: DB,
    query: "SELECT key, value FROM settings WHERE key LIKE 'ai_%' ORDER BY key",
    values: [],
  });
  assert.equal(answer.ok, true, JSON.stringify(answer.value));
  return Object.fromEntries(answer.value.map((row) => [row.key, row.value]));
}

/** The key as the keyring holds it, read with the desktop's own tool; null when absent. */
async function keyringEntry(kind) {
  try {
    const { stdout } = await promisify(execFile)("secret-tool", ["lookup", "service", "com.fernquill.journal", "account", `ai-key-${kind}`]);
    return stdout;
  } catch {
    return null;
  }
}

/** Opens the settings page afresh, so its cards mount and read their settings again. */
async function openSettings(page) {
  const base = page.url().split("#")[0];
  if (page.url().endsWith("#/settings")) {
    await page.goto(`${base}#/`);
    await page.getByRole("heading", { name: "AI Provider" }).waitFor({ state: "detached" });
  }
  await page.goto(`${base}#/settings`);
  const card = page.locator("section", { has: page.getByRole("heading", { name: "AI Provider" }) });
  await card.getByRole("combobox", { name: "Provider" }).waitFor();
  return card;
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

describe("AI provider settings", { timeout: 180000 }, () => {
  const app = appSession({ accounts: true });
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

  it("sends nothing while no provider is set up or no key is stored", async () => {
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

    assert.equal(await keyringEntry("openai"), KEY);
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
    assert.equal(await keyringEntry("openai"), null);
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
});

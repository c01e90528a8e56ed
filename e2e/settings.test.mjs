// The Trading and Display cards of the settings page: every choice is stored
// the moment it is made, comes back after a reload, and does its work where the
// rest of the program uses it, in both languages.
// Needs a keyring: run under scripts/with-keyring.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { select, setSetting } from "./support/journal-sql.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const stored = async (page, key) =>
  (await select(page, "SELECT value FROM settings WHERE key = $1", [key]))[0]?.value ?? null;

/** Waits for a setting to hold `value`: the cards write without waiting for the answer. */
async function storedAs(page, key, value) {
  const end = Date.now() + 20000;
  let seen;
  while ((seen = await stored(page, key)) !== value) {
    if (Date.now() > end) assert.fail(`${key} holds ${JSON.stringify(seen)}, not ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** "true" when the choice `name` of the radio group `group` is the chosen one. */
const checked = (page, group, name) =>
  page.getByRole("radiogroup", { name: group }).getByRole("radio", { name, exact: true }).getAttribute("aria-checked");

const row = (page, title) => page.locator("[data-settings-row]").filter({ hasText: title });

async function openSettings(page, title = "Settings") {
  await page.goto(`${page.url().split("#")[0]}#/settings`);
  await page.getByRole("heading", { name: title, exact: true }).waitFor();
}

/** The pressed state of the session chips, by label. */
async function sessionChips(page, rowTitle, labels) {
  const chips = row(page, rowTitle);
  return Object.fromEntries(
    await Promise.all(
      labels.map(async (label) => [label, await chips.getByRole("button", { name: label }).getAttribute("aria-pressed")]),
    ),
  );
}

const appearance = (page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    return {
      theme: root.getAttribute("data-theme"),
      font: getComputedStyle(document.body).fontFamily,
      stroke: style.getPropertyValue("--app-text-stroke").trim(),
      zoom: root.style.getPropertyValue("zoom"),
      background: getComputedStyle(document.body).backgroundColor,
    };
  });

describe("settings: trading and display cards", { timeout: 300000 }, () => {
  const app = appSession({ accounts: true });
  let page;

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "settings@example.com" });
  });

  it("stores each trading choice at once, keeps it after a reload, and uses it where it applies", async () => {
    await openSettings(page);
    const pair = page.getByLabel("Default pair");
    assert.equal(await pair.inputValue(), "last");
    assert.equal(await pair.locator("option").first().textContent(), "Last used (XAUUSD)");
    await pair.selectOption("EURUSD");
    await storedAs(page, "default_pair", "EURUSD");

    assert.equal(await checked(page, "Default timeframe", "H1"), "true");
    await page.getByRole("radiogroup", { name: "Default timeframe" }).getByRole("radio", { name: "D1", exact: true }).click();
    await storedAs(page, "default_timeframe", "D1");

    // The seeded pair of sessions; each click rebuilds the list in catalogue order.
    const labels = ["Asia", "London", "New York"];
    assert.deepEqual(await sessionChips(page, "Active sessions", labels), { Asia: "false", London: "true", "New York": "true" });
    await row(page, "Active sessions").getByRole("button", { name: "Asia" }).click();
    await storedAs(page, "active_sessions", '["ASIA","LONDON","NEW_YORK"]');
    await row(page, "Active sessions").getByRole("button", { name: "London" }).click();
    await storedAs(page, "active_sessions", '["ASIA","NEW_YORK"]');

    // A reload is a new start: the default pair becomes the active one.
    await page.reload();
    await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    assert.equal(await page.getByLabel("Default pair").inputValue(), "EURUSD");
    await page.getByRole("button", { name: /Active pair\s*EURUSD/ }).waitFor();
    assert.equal(await page.getByLabel("Default pair").locator("option").first().textContent(), "Last used (EURUSD)");
    assert.equal(await checked(page, "Default timeframe", "D1"), "true");
    assert.deepEqual(await sessionChips(page, "Active sessions", labels), { Asia: "true", London: "false", "New York": "true" });

    // A new screenshot starts on the default timeframe.
    await page.goto(`${page.url().split("#")[0]}#/timeline`);
    await page.getByRole("button", { name: "Upload Screenshot" }).first().click();
    const upload = page.getByRole("dialog", { name: "Add Screenshot" });
    assert.equal(
      await upload.getByRole("radiogroup", { name: "Timeframe" }).getByRole("radio", { name: "D1", exact: true }).getAttribute("aria-checked"),
      "true",
    );
    await page.keyboard.press("Escape");
    await upload.waitFor({ state: "detached" });

    // Generating rules with AI starts from the active sessions.
    await setSetting(page, "ai_provider", "local");
    await setSetting(page, "ai_model", "settings-model");
    await setSetting(page, "ai_base_url", "http://127.0.0.1:9/v1");
    await page.goto(`${page.url().split("#")[0]}#/rules`);
    await page.getByRole("button", { name: "Generate with AI" }).click();
    const dialog = page.getByRole("dialog", { name: "Generate Checklist with AI" });
    await dialog.getByRole("button", { name: "Asia", pressed: true }).waitFor();
    assert.equal(await dialog.getByRole("button", { name: "London" }).getAttribute("aria-pressed"), "false");
    assert.equal(await dialog.getByRole("button", { name: "New York" }).getAttribute("aria-pressed"), "true");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await setSetting(page, "ai_provider", "none");

    // All pairs as the default; every session off stores an empty list.
    await openSettings(page);
    await page.getByLabel("Default pair").selectOption("ALL");
    await storedAs(page, "default_pair", "ALL");
    for (const label of ["Asia", "New York"]) await row(page, "Active sessions").getByRole("button", { name: label }).click();
    await storedAs(page, "active_sessions", "[]");
    await page.reload();
    await page.getByRole("button", { name: /Active pair\s*All pairs/ }).waitFor();
    assert.equal(await page.getByLabel("Default pair").locator("option").first().textContent(), "Last used (All pairs)");
    assert.deepEqual(await sessionChips(page, "Active sessions", labels), { Asia: "false", London: "false", "New York": "false" });
  });

  it("applies each display choice at once, stores it, and applies it again after a reload", async () => {
    await openSettings(page);
    const light = await appearance(page);
    assert.equal(light.theme, null, "a new journal follows the system");
    assert.equal(await checked(page, "Theme", "System"), "true");

    await page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { name: "Dark", exact: true }).click();
    await page.getByLabel("Font", { exact: true }).selectOption("courier");
    await page.getByRole("radiogroup", { name: "Font weight" }).getByRole("radio", { name: "Thick", exact: true }).click();
    await page.getByRole("radiogroup", { name: "Text size" }).getByRole("radio", { name: "Large", exact: true }).click();
    const applied = await appearance(page);
    assert.equal(applied.theme, "dark");
    assert.notEqual(applied.background, light.background, "the page turned dark");
    assert.match(applied.font, /^"Courier New"/);
    assert.equal(applied.stroke, "0.3px");
    assert.equal(applied.zoom, "1.1");
    await storedAs(page, "theme", "dark");
    await storedAs(page, "font_family", "courier");
    await storedAs(page, "font_weight", "thick");
    await storedAs(page, "ui_zoom", "1.1");

    await page.reload();
    await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    assert.deepEqual(await appearance(page), applied);
    assert.equal(await checked(page, "Theme", "Dark"), "true");
    assert.equal(await page.getByLabel("Font", { exact: true }).inputValue(), "courier");
    assert.equal(await checked(page, "Font weight", "Thick"), "true");
    assert.equal(await checked(page, "Text size", "Large"), "true");

    // Back to the defaults: System drops the forced theme.
    await page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { name: "System", exact: true }).click();
    await page.getByLabel("Font", { exact: true }).selectOption("inter");
    await page.getByRole("radiogroup", { name: "Font weight" }).getByRole("radio", { name: "Normal", exact: true }).click();
    await page.getByRole("radiogroup", { name: "Text size" }).getByRole("radio", { name: "Default", exact: true }).click();
    assert.deepEqual(await appearance(page), { ...light, stroke: "0px", zoom: "1" });
    await storedAs(page, "theme", "system");
    await storedAs(page, "ui_zoom", "1");
  });

  it("shows stored values it cannot use as the starting ones and writes nothing until a choice", async () => {
    await setSetting(page, "font_family", "comic");
    await setSetting(page, "ui_zoom", "1.5");
    await setSetting(page, "theme", "sepia");
    await openSettings(page);
    await page.reload();
    await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    assert.equal(await page.getByLabel("Font", { exact: true }).inputValue(), "inter");
    assert.equal(await checked(page, "Text size", "Default"), "true");
    assert.equal(await page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { checked: true }).count(), 0);
    assert.deepEqual(
      [await stored(page, "font_family"), await stored(page, "ui_zoom"), await stored(page, "theme")],
      ["comic", "1.5", "sepia"],
    );
    await page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { name: "Light", exact: true }).click();
    await storedAs(page, "theme", "light");
    assert.equal((await appearance(page)).theme, "light");
    await page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { name: "System", exact: true }).click();
    await storedAs(page, "theme", "system");
  });

  it("speaks Indonesian after a language change, with the samples in its conventions, and keeps its choices", async () => {
    await openSettings(page);
    assert.match(await row(page, "Number format").textContent(), /1,234\.56/);
    assert.match(await row(page, "Date format").textContent(), /Oct 23, 2026/);
    assert.match(await row(page, "Time format").textContent(), /24-hour \(13:00\)/);

    await page.getByLabel("Language").selectOption("id");
    await page.getByRole("heading", { name: "Pengaturan", exact: true }).waitFor();
    await storedAs(page, "language", "id");
    assert.match(await row(page, "Format angka").textContent(), /1\.234,56/);
    assert.match(await row(page, "Format tanggal").textContent(), /23 Okt 2026/);
    assert.match(await row(page, "Format jam").textContent(), /24 jam \(13:00\)/);
    // The rebuilt interface reads the active pair again; the first option names it.
    const active = await page.getByRole("button", { name: /^Pair aktif/ }).locator(".font-bold").textContent();
    assert.equal(await page.getByLabel("Pair default").locator("option").first().textContent(), `Terakhir dipakai (${active})`);

    await page.getByLabel("Pair default").selectOption("GBPUSD");
    await storedAs(page, "default_pair", "GBPUSD");
    await page.getByRole("radiogroup", { name: "Timeframe default" }).getByRole("radio", { name: "M15", exact: true }).click();
    await storedAs(page, "default_timeframe", "M15");
    await row(page, "Sesi aktif").getByRole("button", { name: "London" }).click();
    await storedAs(page, "active_sessions", '["LONDON"]');
    await page.getByRole("radiogroup", { name: "Tema" }).getByRole("radio", { name: "Gelap", exact: true }).click();
    await page.getByRole("radiogroup", { name: "Ketebalan font" }).getByRole("radio", { name: "Tebal", exact: true }).click();
    await page.getByRole("radiogroup", { name: "Ukuran teks" }).getByRole("radio", { name: "Kecil", exact: true }).click();
    await storedAs(page, "theme", "dark");
    await storedAs(page, "font_weight", "thick");
    await storedAs(page, "ui_zoom", "0.9");

    await page.reload();
    await page.getByRole("heading", { name: "Pengaturan", exact: true }).waitFor();
    assert.equal(await page.getByLabel("Pair default").inputValue(), "GBPUSD");
    await page.getByRole("button", { name: /Pair aktif\s*GBPUSD/ }).waitFor();
    assert.equal(await checked(page, "Timeframe default", "M15"), "true");
    assert.deepEqual(await sessionChips(page, "Sesi aktif", ["Asia", "London", "New York"]), {
      Asia: "false",
      London: "true",
      "New York": "false",
    });
    assert.equal(await checked(page, "Tema", "Gelap"), "true");
    assert.equal(await checked(page, "Ketebalan font", "Tebal"), "true");
    assert.equal(await checked(page, "Ukuran teks", "Kecil"), "true");
    const shown = await appearance(page);
    assert.deepEqual([shown.theme, shown.stroke, shown.zoom], ["dark", "0.3px", "0.9"]);

    await page.getByLabel("Bahasa").selectOption("en");
    await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    assert.match(await row(page, "Number format").textContent(), /1,234\.56/);
    assert.match(await row(page, "Date format").textContent(), /Oct 23, 2026/);
    await storedAs(page, "language", "en");
  });
});

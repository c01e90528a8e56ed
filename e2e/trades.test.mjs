// Logging, editing, deleting, filtering and exporting trades in the browser
// host, signed in against the development account server.
import { before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { select, setSetting, sql } from "./support/journal-sql.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const EMAIL = "journal@example.com";
const PASSWORD = "goldbug2026";

/** A small PNG made in the page, as a File with the given name. */
const PNG_FILE = `async (name) => {
  const canvas = document.createElement("canvas");
  canvas.width = 64; canvas.height = 40;
  const g = canvas.getContext("2d");
  g.fillStyle = "#1e3a8a"; g.fillRect(0, 0, 64, 40);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  return new File([blob], name, { type: "image/png", lastModified: Date.now() });
}`;

async function pasteImage(page) {
  await page.evaluate(`(async () => {
    const file = await (${PNG_FILE})("image.png");
    const data = new DataTransfer();
    data.items.add(file);
    window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  })()`);
}

async function dropImage(page, name) {
  await page.evaluate(`(async () => {
    const file = await (${PNG_FILE})(${JSON.stringify(name)});
    const data = new DataTransfer();
    data.items.add(file);
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  })()`);
}

function localToday() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

async function insertTrade(page, { openedAt, outcome = null, followedPlan = 1, notes = null }) {
  await sql(
    page,
    "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, outcome, followed_plan, notes) VALUES ($1, 'XAUUSD', 'BUY', 2650, 2640, 2670, $2, $3, $4)",
    [openedAt, outcome, followedPlan, notes],
  );
}

async function openChecklist(page) {
  await page.goto(`${page.url().split("#")[0]}#/journal`);
  await page.getByRole("heading", { name: "Journal", exact: true }).waitFor();
  await page.getByRole("button", { name: "Log Trade" }).first().click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("heading", { name: "Pre-Trade Checklist" }).waitFor();
  return dialog;
}

async function passChecklist(page) {
  const dialog = await openChecklist(page);
  for (const box of await dialog.getByRole("checkbox").all()) await box.check();
  await dialog.getByRole("button", { name: "Continue to Log Trade" }).click();
  await page.getByRole("heading", { name: "Log Trade" }).waitFor();
}

async function fillLevels(page) {
  await page.getByLabel("Entry", { exact: true }).fill("2650");
  // The planned RR's hint names both levels too.
  await page.getByRole("textbox", { name: /^Stop Loss/ }).fill("2640");
  await page.getByRole("textbox", { name: /^Take Profit/ }).fill("2670");
}

const tradeCount = async (page) => (await select(page, "SELECT COUNT(*) AS n FROM trades"))[0].n;

describe("trades", () => {
  const app = appSession({ accounts: true });
  let accounts, serve, page;

  before(async () => {
    ({ accounts, serve, page } = app);
    await signUpAndEnter(page, accounts, { email: EMAIL, password: PASSWORD, name: "Tess Trader" });
  });

  beforeEach(async () => {
    await sql(page, "DELETE FROM trade_rule_checks");
    await sql(page, "DELETE FROM trade_screenshots");
    await sql(page, "DELETE FROM trades");
    await setSetting(page, "lock_logging", "1");
    await setSetting(page, "checklist_draft", "null");
  });

  it("logs a trade with a pasted before and a dropped after image, edits it and deletes it", async () => {
    await passChecklist(page);
    await fillLevels(page);
    await pasteImage(page);
    await dropImage(page, "XAUUSD_2099-01-05_10-00-00.png");
    const shots = page.getByTestId("trade-shot");
    await shots.nth(1).waitFor();
    await shots.nth(0).getByLabel("When").selectOption("BEFORE");
    assert.equal(await shots.nth(1).getByLabel("When").inputValue(), "AFTER");
    assert.match(await page.getByTestId("planned-rr").inputValue(), /^1 : 2\.0/);
    await page.getByRole("button", { name: "Save Entry" }).click();

    const rows = page.getByTestId("trade-row");
    await rows.first().waitFor();
    assert.equal(await rows.count(), 1);
    assert.match(await rows.first().textContent(), /Open.*Followed.*2$/);
    const links = await select(page, "SELECT kind FROM trade_screenshots ORDER BY kind");
    assert.deepEqual(links.map((l) => l.kind), ["AFTER", "BEFORE"]);
    const checks = await select(page, "SELECT COUNT(*) AS n FROM trade_rule_checks WHERE checked = 1");
    assert.equal(checks[0].n, 6);
    assert.equal((await select(page, "SELECT value FROM settings WHERE key = 'checklist_draft'"))[0].value, "null");

    await rows.first().click();
    await page.getByRole("heading", { name: "Edit Trade" }).waitFor();
    await page.getByRole("radio", { name: "Win" }).click();
    await page.getByRole("button", { name: "Save Changes" }).click();
    await page.getByRole("heading", { name: "Journal", exact: true }).waitFor();
    await page.getByTestId("trade-row").filter({ hasText: "Win" }).waitFor();

    await page.getByTestId("trade-row").first().click();
    await page.getByRole("heading", { name: "Edit Trade" }).waitFor();
    await page.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Delete this trade? Screenshots stay on the Timeline.").waitFor();
    await page.getByRole("button", { name: "Delete" }).click();
    await page.getByText("No XAUUSD trades this month").waitFor();
    assert.equal(await tradeCount(page), 0);
    assert.equal((await select(page, "SELECT COUNT(*) AS n FROM screenshots"))[0].n, 2, "screenshots stay on the timeline");
  });

  it("locks logging after two losses and lets an unmet checklist log with a reason", async () => {
    const today = localToday();
    await insertTrade(page, { openedAt: `${today}T08:00`, outcome: "LOSS" });
    await insertTrade(page, { openedAt: `${today}T09:00`, outcome: "LOSS" });
    // Written behind the interface's back: a reload reads them.
    await page.reload();
    let dialog = await openChecklist(page);
    await dialog.getByText("Daily loss limit reached — logging is locked until tomorrow").waitFor();
    for (const box of await dialog.getByRole("checkbox").all()) assert.equal(await box.isDisabled(), true);
    assert.equal(await dialog.getByRole("button", { name: "Continue to Log Trade" }).isDisabled(), true);
    assert.equal(await dialog.getByRole("button", { name: "Log Anyway" }).count(), 0);
    await page.getByTestId("daily-losses").filter({ hasText: "2 / 2" }).waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();

    await setSetting(page, "lock_logging", "0");
    dialog = await openChecklist(page);
    await dialog.getByText("5 rules not met").waitFor();
    const override = dialog.getByRole("button", { name: "Log Anyway" });
    await dialog.getByLabel("Override reason").fill("   ");
    assert.equal(await override.isDisabled(), true);
    await dialog.getByLabel("Override reason").fill("Strong breakout, news already out");
    await override.click();
    await page.getByRole("heading", { name: "Log Trade" }).waitFor();
    await page.getByText("6 of 6 checklist rules not met — marked as Broken").waitFor();
    await fillLevels(page);
    await page.getByRole("button", { name: "Save Entry" }).click();
    await page.getByTestId("trade-row").filter({ hasText: "Broken" }).waitFor();
    const [logged] = await select(page, "SELECT followed_plan, override_reason FROM trades WHERE outcome IS NULL");
    assert.deepEqual(logged, { followed_plan: 0, override_reason: "Strong breakout, news already out" });
    await page.getByTestId("daily-trades").filter({ hasText: "3 / 3" }).waitFor();
  });

  it("saves once when the draft clear fails after the trade was written", async () => {
    let failed = false;
    await page.route("**/ipc/plugin%3Asql%7Cexecute", async (route) => {
      const body = route.request().postData() ?? "";
      if (!failed && body.includes("checklist_draft") && body.includes('"null"')) {
        failed = true;
        return route.fulfill({ status: 500, contentType: "text/plain", body: "database is locked" });
      }
      return route.continue();
    });
    try {
      await passChecklist(page);
      await fillLevels(page);
      await page.getByRole("button", { name: "Save Entry" }).click();
      await page.getByRole("alert").filter({ hasText: "database is locked" }).waitFor();
      assert.equal(await tradeCount(page), 1);
      await page.getByRole("button", { name: "Save Entry" }).click();
      await page.getByRole("heading", { name: "Journal", exact: true }).waitFor();
      await page.getByTestId("trade-row").first().waitFor();
      assert.equal(await tradeCount(page), 1);
      assert.equal(await page.getByTestId("trade-row").count(), 1);
    } finally {
      await page.unroute("**/ipc/plugin%3Asql%7Cexecute");
    }
  });

  it("refuses a file that is not an image when it is added, naming it, and keeps the real image", async () => {
    await passChecklist(page);
    await page.evaluate(`(async () => {
      const data = new DataTransfer();
      data.items.add(new File(["just some notes, not pixels"], "notes.png", { type: "image/png" }));
      data.items.add(await (${PNG_FILE})("real.png"));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    })()`);
    await page.getByRole("alert").filter({ hasText: "Not a PNG or JPG image: notes.png." }).waitFor();
    await page.getByTestId("trade-shot").first().waitFor();
    assert.equal(await page.getByTestId("trade-shot").count(), 1, "only the real image is added");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("heading", { name: "Journal", exact: true }).waitFor();
  });

  it("releases the previews of the images it saved once the page closes", async () => {
    await page.evaluate(() => {
      window.__objectUrls = { made: [], revoked: [] };
      const { createObjectURL, revokeObjectURL } = URL;
      URL.createObjectURL = (blob) => {
        const url = createObjectURL(blob);
        window.__objectUrls.made.push(url);
        return url;
      };
      URL.revokeObjectURL = (url) => {
        window.__objectUrls.revoked.push(url);
        revokeObjectURL(url);
      };
    });
    await passChecklist(page);
    await fillLevels(page);
    await pasteImage(page);
    await page.getByTestId("trade-shot").waitFor();
    await page.getByRole("button", { name: "Save Entry" }).click();
    await page.getByTestId("trade-row").first().waitFor();
    const { made, revoked } = await page.evaluate(() => window.__objectUrls);
    assert.ok(made.length >= 1, "the pasted image has a preview");
    assert.deepEqual(made.filter((url) => !revoked.includes(url)), [], "every preview is released");
  });

  it("shows an empty table, not the empty journal, when the first load fails", async () => {
    await insertTrade(page, { openedAt: `${localToday()}T08:00` });
    await page.goto(`${serve.url}#/`);
    await page.route("**/ipc/plugin%3Asql%7Cselect", async (route) => {
      if ((route.request().postData() ?? "").includes("ORDER BY t.opened_at DESC"))
        return route.fulfill({ status: 500, contentType: "text/plain", body: "disk I/O error" });
      return route.continue();
    });
    try {
      // A new hash alone keeps the loaded page: reload it to load the journal afresh.
      await page.goto(`${serve.url}#/journal`);
      await page.reload();
      await page.getByRole("alert").filter({ hasText: "disk I/O error" }).waitFor();
      await page.getByRole("columnheader", { name: "Date" }).waitFor();
      assert.equal(await page.getByTestId("trade-row").count(), 0);
      assert.equal(await page.getByText("No XAUUSD trades this month").count(), 0, "not told there are no trades");
      assert.equal(await page.getByRole("button", { name: "Log Trade" }).count(), 1, "only the header's button");
    } finally {
      await page.unroute("**/ipc/plugin%3Asql%7Cselect");
    }
  });

  it("filters, pages and exports twice into the Downloads folder", async () => {
    const today = localToday();
    for (let i = 0; i < 30; i += 1) {
      const minute = String(i).padStart(2, "0");
      await insertTrade(page, {
        openedAt: `${today}T00:${minute}`,
        outcome: i % 3 === 0 ? "WIN" : i % 3 === 1 ? "LOSS" : "BE",
        notes: i === 7 ? "needle, with \"quotes\"" : null,
      });
    }
    // Written behind the interface's back: a reload reads them.
    await page.goto(`${serve.url}#/journal`);
    await page.reload();
    const pagination = page.getByTestId("pagination");
    await pagination.filter({ hasText: "1–25 of 30" }).waitFor();
    assert.equal(await page.getByTestId("trade-row").count(), 25);
    await page.getByRole("button", { name: "Next page" }).click();
    await pagination.filter({ hasText: "26–30 of 30" }).waitFor();
    assert.equal(await page.getByTestId("trade-row").count(), 5);

    await page.getByRole("radiogroup", { name: "Outcome filter" }).getByRole("radio", { name: "Wins" }).click();
    await pagination.filter({ hasText: "1–10 of 10" }).waitFor();
    await page.getByLabel("Search setup or notes…").fill("needle");
    await page.getByText("No trades match these filters.").waitFor();
    await page.getByRole("button", { name: "Clear filters" }).click();
    await page.getByLabel("Search setup or notes…").fill("NEEDLE");
    await pagination.filter({ hasText: "1–1 of 1" }).waitFor();

    const name = `fern-quill-journal-xauusd-${today}.csv`;
    for (const expected of [name, name.replace(".csv", " (2).csv")]) {
      await page.getByRole("button", { name: "Export CSV" }).click();
      const notice = page.getByTestId("journal-notice");
      await notice.filter({ hasText: "Exported 1 trade to Downloads." }).waitFor();
      await notice.getByRole("button", { name: /^Show in / }).waitFor();
      await notice.getByRole("button", { name: "Dismiss" }).click();
      assert.ok(readdirSync(path.join(serve.home, "Downloads")).includes(expected), expected);
    }
    assert.deepEqual(readdirSync(path.join(serve.home, "Downloads")).sort(), [name.replace(".csv", " (2).csv"), name].sort());
  });
});

// The interface frame end to end: the journal gate, routes and error pages,
// the page reveal, the update notice, the online dot and the language.
// Needs a keyring: run under scripts/with-keyring.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./support/browser.mjs";
import { startAccountServer } from "./support/account-server.mjs";
import { startFakeSite } from "./support/fake-site.mjs";
import { untilSetting } from "./support/journal-sql.mjs";
import { dataDir, invokeInPage, makeHome, openApp, startServe } from "./support/serve.mjs";

const GATE_TITLE = "Fern Quill couldn’t open your journal";

describe("journal gate", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  it("shows the newer-version text for a journal whose ledger names version 8", async () => {
    const home = makeHome();
    const first = await startServe({ home });
    try {
      const opened = await openApp(browser, first);
      await opened.page.getByRole("heading", { name: "Welcome back" }).waitFor();
      await opened.context.close();
    } finally {
      // A host left running keeps the whole test file from ending.
      await first.stop();
    }
    execFileSync("sqlite3", [
      path.join(dataDir(home), "fernquill.db"),
      "INSERT INTO migration_ledger (version, description, success, checksum, execution_time) VALUES (8, 'later', 1, x'00', 0)",
    ]);
    const serve = await startServe({ home });
    try {
      const { page, context } = await openApp(browser, serve);
      await page.getByRole("heading", { name: GATE_TITLE }).waitFor();
      assert.match(await page.textContent("body"), /last opened by a newer version of Fern Quill/);
      await context.close();
    } finally {
      await serve.stop();
    }
  });

  it("shows the failed text with the support address, and Try Again reloads", async () => {
    const home = makeHome();
    mkdirSync(dataDir(home), { recursive: true });
    writeFileSync(path.join(dataDir(home), "fernquill.db"), "this is not a database, just text ".repeat(200));
    const serve = await startServe({ home });
    try {
      const { page, context } = await openApp(browser, serve);
      await page.getByRole("heading", { name: GATE_TITLE }).waitFor();
      assert.match(await page.textContent("body"), /send the details below to support@fernquill\.com\./);
      const reloaded = page.waitForEvent("load");
      await page.getByRole("button", { name: "Try Again" }).click();
      await reloaded;
      await page.getByRole("heading", { name: GATE_TITLE }).waitFor();
      await context.close();
    } finally {
      await serve.stop();
    }
  });
});

describe("frame of a signed-in trader", () => {
  let browser, accounts, site, serve, context, page;
  const ipcCalls = [];

  before(async () => {
    browser = await launchBrowser();
    accounts = await startAccountServer(["--autoconfirm"]);
    site = await startFakeSite();
    site.offer("1.4.2");
    serve = await startServe({ args: [...accounts.args, "--site", site.origin] });
    ({ context, page } = await openApp(browser, serve));
    page.on("request", (request) => {
      const match = /\/ipc\/([^?]+)/.exec(request.url());
      if (match) ipcCalls.push({ command: decodeURIComponent(match[1]), body: request.postData() });
    });
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    const args = { fullName: "Frame Tester", email: "frame@example.com", password: "frames2026", acceptTerms: true, language: "en" };
    const signedUp = await invokeInPage(page, "auth_sign_up", args);
    assert.equal(signedUp.ok, true, JSON.stringify(signedUp.value));
    const signedIn = await invokeInPage(page, "auth_sign_in", { email: args.email, password: args.password, remember: true });
    assert.equal(signedIn.ok, true, JSON.stringify(signedIn.value));
    // Past the first-run setup, which has its own test.
    const done = await invokeInPage(page, "plugin:sql|execute", {
      db: "sqlite:fernquill.db",
      query: "INSERT INTO settings (key, value) VALUES ('onboarding_done', 'true') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      values: [],
    });
    assert.equal(done.ok, true, JSON.stringify(done.value));
    await page.reload();
    await page.getByRole("link", { name: "Dashboard" }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await serve?.stop();
    await site?.close();
    await accounts?.stop();
  });

  it("shows Page not found inside the frame for an unknown route", async () => {
    await page.goto(`${serve.url}#/no/such/page`);
    await page.getByRole("heading", { name: "Page not found" }).waitFor();
    assert.equal(await page.getByRole("link", { name: "Settings" }).isVisible(), true, "the sidebar stays");
    assert.equal(await page.getByRole("button", { name: "Reload" }).count(), 0);
    await page.getByRole("button", { name: "Back to Dashboard" }).click();
    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  });

  it("keeps the skeleton for at least 500 ms when moving to another page", async () => {
    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
    // The page notes when the reveal's skeleton comes and goes, so a machine
    // too slow to look in time still reads the page's own times.
    const settled = await page.evaluate(() => {
      const seen = { shown: null, hidden: null, revealed: false, returned: false };
      // The reveal's skeleton sits beside the page's box; a page may show its own inside it.
      const skeletonUp = () =>
        [...document.querySelectorAll('[role="status"]')].some(
          (element) => !element.closest("[data-reveal]") && element.textContent.includes("Loading page…"),
        );
      const observer = new MutationObserver(() => {
        if (location.hash !== "#/rules") return;
        const now = performance.now();
        const up = skeletonUp();
        if (up && seen.shown === null) seen.shown = now;
        else if (up && seen.hidden !== null) seen.returned = true;
        else if (!up && seen.shown !== null && seen.hidden === null) {
          seen.hidden = now;
          seen.revealed = document.querySelector('[data-reveal="shown"]') !== null;
        }
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-reveal"] });
      window.__skeletonWatch = { observer, seen };
      return !skeletonUp();
    });
    assert.equal(settled, true, "the dashboard was revealed before the click");
    await page.getByRole("link", { name: "Checklist & Rules" }).click();
    await page.getByRole("heading", { name: "Checklist & Rules" }).waitFor();
    const seen = await page.evaluate(() => {
      window.__skeletonWatch.observer.disconnect();
      return window.__skeletonWatch.seen;
    });
    assert.notEqual(seen.shown, null, "the skeleton was shown");
    assert.notEqual(seen.hidden, null, "the skeleton went away");
    assert.equal(seen.revealed, true, "the page was revealed as the skeleton went");
    assert.equal(seen.returned, false, "the skeleton did not come back");
    assert.ok(seen.hidden - seen.shown >= 500, `skeleton shown for ${seen.hidden - seen.shown} ms`);
  });

  it("shows the inline error card when a page fails to load", async () => {
    const fresh = await context.newPage();
    await fresh.route(/\/assets\/JournalPage-[^/]*\.js$/, (route) => route.abort());
    await fresh.goto(`${serve.url}#/journal`);
    await fresh.getByRole("heading", { name: "Something went wrong on this page" }).waitFor();
    assert.equal(await fresh.getByRole("link", { name: "Settings" }).isVisible(), true, "the sidebar stays");
    await fresh.getByText("Error details").click();
    assert.match(await fresh.locator("pre").textContent(), /^Fern Quill 1\.4\.2\nPage: \/journal\n/);
    await fresh.close();
  });

  it("shows the update notice only for a newer release, and downloads it", async () => {
    await page.reload();
    await page.getByRole("link", { name: "Version 1.4.2" }).waitFor();
    assert.equal(await page.getByText("New version available").count(), 0);

    site.offer("1.5.0");
    await page.reload();
    await page.getByText("Version 1.5.0 is ready").waitFor();
    await page.getByText("New version available").click();
    await page.getByRole("button", { name: "Download Update" }).click();
    const download = await waitForCall(ipcCalls, "update_open");
    assert.deepEqual(JSON.parse(download.body), { url: `${site.origin}/downloads/fernquill-1.5.0.deb` });
    site.offer("1.4.2");
  });

  it("drives the online dot from internet_reachable and the web view's network state", async () => {
    await page.getByRole("status").filter({ hasText: "Online" }).waitFor();
    await context.setOffline(true);
    await page.getByRole("status").filter({ hasText: "Offline" }).waitFor();
    await context.setOffline(false);
    await page.getByRole("status").filter({ hasText: "Online" }).waitFor();
  });

  it("re-renders in Indonesian after a language change and keeps it after a reload", async () => {
    await page.goto(`${serve.url}#/settings`);
    await page.getByLabel("Language").selectOption("id");
    await page.getByRole("link", { name: "Pengaturan" }).waitFor();
    // The page redraws at once and stores the choice on its way: reload once it is stored.
    await untilSetting(page, "language", (value) => value === "id");
    await page.reload();
    await page.getByRole("link", { name: "Jurnal" }).waitFor();
    assert.equal(await page.getByRole("link", { name: "Journal", exact: true }).count(), 0);
  });
});

async function waitForCall(calls, command) {
  for (let i = 0; i < 100; i++) {
    const found = calls.find((call) => call.command === command);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no ${command} call among ${calls.map((call) => call.command).join(", ")}`);
}

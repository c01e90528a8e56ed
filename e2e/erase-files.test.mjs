// An erase and a second page on the journal it makes: the erased journal's
// screenshot files go with the erase, and a screenshot that a page of the new
// journal saves while the erase is still removing files keeps its file. The
// erase is held once its journal has committed (the test builds'
// FERNQUILL_HOLD_AT), and so is any later step of the page that erased.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { select, setSetting } from "./support/journal-sql.mjs";
import { dataDir, openApp, pasteDrawnChart } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "fq-erase-hold-"));
const HOLD = path.join(scratch, "erase.held");

/** Pastes a drawn chart on the timeline and saves it as a trader does; answers its stored path. */
async function uploadShot(page, name) {
  await page.getByRole("heading", { name: "Timeline Chart", level: 1 }).waitFor();
  await pasteDrawnChart(page, name);
  const dialog = page.getByRole("dialog", { name: "Add Screenshot" });
  await dialog.getByRole("img").waitFor();
  await dialog.getByRole("button", { name: "Save Screenshot" }).click();
  await dialog.waitFor({ state: "detached" });
  const [{ file_path: stored }] = await select(page, "SELECT file_path FROM screenshots ORDER BY id DESC LIMIT 1");
  return stored;
}

describe("an erase and a page of the journal it makes", { timeout: 600000 }, () => {
  const app = appSession({ accounts: true, env: { FERNQUILL_HOLD_AT: "erase-committed", FERNQUILL_HOLD_FILE: HOLD } });
  let page, base;

  before(async () => {
    page = app.page;
    await signUpAndEnter(page, app.accounts, { email: "erase-files@example.com" });
    base = page.url().split("#")[0];
  });
  after(() => rmSync(scratch, { recursive: true, force: true }));

  it("takes the erased journal's screenshots, and keeps the one the other page saved meanwhile", async () => {
    const screenshots = path.join(dataDir(app.serve.home), "screenshots");
    await page.goto(`${base}#/timeline`);
    const erased = await uploadShot(page, "XAUUSD_2026-01-05_10-00.png");
    assert.ok(existsSync(path.join(screenshots, erased)));

    // Whatever comes after the erase's batch waits too, as a slow disk makes it.
    const held = [];
    await page.route("**/ipc/erase_screenshot_files", (call) => held.push(call));
    await page.goto(`${base}#/settings`);
    await page.getByRole("button", { name: "Erase All Data" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("textbox").fill("DELETE");
    const reloaded = page.waitForEvent("load", { timeout: 120000 });
    await dialog.getByRole("button", { name: "Erase Everything" }).click();
    for (let tries = 0; !existsSync(HOLD) && held.length === 0; tries++) {
      assert.ok(tries < 600, "the erase never reached its file step");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }

    // The journal is the new one by now: a page that opens it saves a screenshot.
    const { context, page: other } = await openApp(app.browser, app.serve);
    try {
      // The erase started the setup again; this page goes past it.
      await other.goto(`${base}#/`);
      await other.waitForLoadState("load");
      await setSetting(other, "onboarding_done", "true");
      await other.goto(`${base}#/timeline`);
      await other.reload();
      const kept = await uploadShot(other, "EURUSD_2026-02-03_09-00.png");

      rmSync(HOLD, { force: true });
      for (const call of held.splice(0)) await call.continue();
      await page.unroute("**/ipc/erase_screenshot_files");
      await reloaded;

      assert.deepEqual(await select(page, "SELECT file_path FROM screenshots"), [{ file_path: kept }]);
      assert.ok(existsSync(path.join(screenshots, kept)), "the new journal's screenshot lost its file");
      const left = readdirSync(screenshots, { recursive: true }).filter((entry) => /\.(png|jpg)$/.test(entry));
      assert.deepEqual(left, [kept.split("/").join(path.sep)], "only the new journal's file is left");
    } finally {
      await context.close();
    }
  });
});

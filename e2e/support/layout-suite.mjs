// The layout check of one language at one window size: every page, signed out
// and signed in with a journal full of data, the upload and import dialogs and
// the journal's filter panel, at each text size, with what must stay in reach
// there (the sidebar's entries and version line, the checklist's way on with a
// rule not met, the upload dialog's fields below its fold); then, at the usual
// text size, the restore dialog with its backups' names and the page a restore
// reloads, and the frame and a failed key save without a keyring. A test fails
// with every finding of its text size or case; the screenshot of each state with
// findings (of every state with FQ_LAYOUT_SHOTS=all) goes to build/e2e-layout/.
// Each test file runs one language and size, so the files run side by side.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./app-session.mjs";
import { drawChart } from "./chart-image.mjs";
import { setSetting, sql } from "./journal-sql.mjs";
import { FIXTURE_SYMBOL, localIso, writeCalibratedScreenshot, writeLayoutFixtures } from "./layout-fixtures.mjs";
import {
  controlsUnderFades,
  layoutFindings,
  layoutShot,
  outOfView,
  overlapping,
  REAL_VIEW_ON_SCREEN,
  scrollSettled,
  TEXT_SIZES,
} from "./layout.mjs";
import { mt5Rows, mt5Text, utf16le } from "./mt5-files.mjs";
import { invokeInPage } from "./serve.mjs";

// Long on purpose: names like these must wrap, not run under their neighbours.
const FULL_NAME = "Maximiliana Alexandrina Wellington-Featherstonehaugh";
const EMAIL = "maximiliana.wellington-featherstonehaugh@example-trading.com";
const PASSWORD = "layout2026";

/** Pages a signed-out trader sees. */
const SIGNED_OUT_PAGES = [
  { name: "sign-in", path: "/sign-in", ready: "form button[type=submit]" },
  { name: "sign-up", path: "/sign-up", ready: "form button[type=submit]" },
  { name: "forgot-password", path: "/forgot-password", ready: "form button[type=submit]" },
];

/**
 * Pages of a signed-in trader, each with what shows once its content is there.
 * `pair` is the active pair the page is seen with: all pairs where that shows
 * more (a pair column, pairs beside the dates), else the pair of the candles.
 * `then` opens a further state of the page and checks it.
 */
const PAGES = [
  { name: "dashboard", path: "/", pair: "ALL", ready: "[data-testid=activity-summary]", then: sidebar },
  { name: "journal", path: "/journal", pair: "ALL", ready: "[data-testid=trade-row]", then: filterPanel },
  { name: "rules", path: "/rules", pair: "ALL", ready: "[data-testid=rule-rows]" },
  { name: "settings", path: "/settings", pair: "ALL", ready: "[data-settings-row]" },
  { name: "trade", path: "/journal/1", pair: "ALL", ready: "[data-testid=trade-shot] img" },
  { name: "checklist", path: "/journal/new", pair: "ALL", ready: "[role=dialog] h2", then: checklistWayOn },
  { name: "timeline", path: "/timeline", pair: FIXTURE_SYMBOL, ready: "[data-viewer-title]", then: uploadDialog },
  { name: "ai", path: "/ai", pair: FIXTURE_SYMBOL, ready: "svg[role=img]" },
  { name: "patterns", path: "/patterns", pair: FIXTURE_SYMBOL, ready: "[data-testid=match-card]", then: matchDetail },
  { name: "market-data", path: "/market-data", pair: FIXTURE_SYMBOL, ready: "[data-testid=coverage-row]", then: importDialog },
  // The first-run setup, outside the frame; looking at a step writes nothing.
  ...[1, 2, 3, 4, 5].map((step) => ({
    name: `welcome-${step}`,
    path: `/welcome/${step}`,
    pair: FIXTURE_SYMBOL,
    ready: "[data-testid=setup-card] h1",
  })),
];

// Requests of the page still running, and when the last one came or went.
const traffic = new WeakMap();

function watchTraffic(page) {
  const state = { running: 0, last: Date.now() };
  const change = (by) => () => {
    state.running += by;
    state.last = Date.now();
  };
  page.on("request", change(1));
  page.on("requestfinished", change(-1));
  page.on("requestfailed", change(-1));
  traffic.set(page, state);
}

/** Until the page has made no request for a moment: late rows arrive in a chain of reads. */
async function quiet(page, ms = 150) {
  if (!traffic.has(page)) watchTraffic(page);
  const state = traffic.get(page);
  while (state.running > 0 || Date.now() - state.last < ms) await new Promise((resolve) => setTimeout(resolve, 25));
}

/** Waits until what the page shows has settled: its content, fonts, late rows and images. */
async function settle(page, ready) {
  await page.locator(ready).first().waitFor();
  await page.evaluate(() => document.fonts.ready);
  await quiet(page);
  await page.waitForFunction(() => [...document.images].every((image) => image.complete));
  await drawnAfterSizes(page);
}

/**
 * What the page did once its boxes got their sizes (a scroll, the fades it brings) has been
 * drawn: the size watchers run as a frame is drawn and the interface answers them in a task
 * after it, so two frames, that task's turn, and two frames more.
 */
async function drawnAfterSizes(page) {
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const frames = (n, then) => (n === 0 ? then() : requestAnimationFrame(() => frames(n - 1, then)));
        frames(2, () => setTimeout(() => frames(2, resolve), 0));
      }),
  );
}

// Every state's screenshot with FQ_LAYOUT_SHOTS=all, else those with findings.
const ALL_SHOTS = process.env.FQ_LAYOUT_SHOTS === "all";

// The tags a drawing puts over its screenshot are placed by the drawing itself,
// over the trader's own marks: where they crowd each other on a small image is
// the drawing's business, not the page layout's.
const DRAWING_TAGS = ["[data-drawing-canvas] [data-tag]", "[data-drawing-canvas] [data-trend-badge]"];

/**
 * The check of one state of a page: its findings (with those the caller found,
 * `more`), each named after the state, and a screenshot.
 */
async function check(run, name, options = {}, more = []) {
  const { page, findings, label } = run;
  const found = [...(await layoutFindings(page, { ignore: DRAWING_TAGS, ...options })), ...more];
  if (ALL_SHOTS || found.length > 0) await layoutShot(page, `${label}-${name}`);
  for (const finding of found) findings.push(`${name}: ${finding}`);
}

/** Findings of a case of its own, named after it, with a screenshot when there are any. */
async function report(run, name, found) {
  if (found.length > 0) await layoutShot(run.page, `${run.label}-${name}`);
  for (const finding of found) run.findings.push(`${name}: ${finding}`);
}

async function show(run, entry) {
  await run.page.goto(`${run.base}#${entry.path}`);
  await settle(run.page, entry.ready);
}

/** A dialog's own findings, and its footer buttons in view, in the browser's window and in the real window's. */
async function checkDialog(run, name, footerButton) {
  const { page } = run;
  const dialog = page.getByRole("dialog");
  const sizes = [page.viewportSize()];
  if (REAL_VIEW_ON_SCREEN.height < sizes[0].height) sizes.push(REAL_VIEW_ON_SCREEN);
  for (const size of sizes) {
    await page.setViewportSize(size);
    await drawnAfterSizes(page);
    const at = `${name} at ${size.width}×${size.height}`;
    await check(run, at, { within: "[role=dialog]" }, await outOfView(page, dialog.locator(footerButton)));
  }
  await page.setViewportSize(sizes[0]);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
}

/**
 * Parts of a dialog below the fold of its body: each is in view, or the dialog says in words that
 * more lies below (a control in view, not only a fade) and that control brings it into view.
 */
async function reachableBelow(page, dialog, parts) {
  const body = dialog.locator("[data-dialog-body]");
  const more = dialog.locator("[data-scroll-more]");
  const found = [];
  for (const selector of parts) {
    const part = dialog.locator(selector);
    if ((await part.count()) !== 1) {
      found.push(`no ${selector} in the dialog`);
      continue;
    }
    if ((await outOfView(page, part)).length === 0) continue;
    if ((await more.count()) === 0 || !(await more.isVisible()) || (await outOfView(page, more)).length > 0) {
      found.push(`${selector} lies below the fold, and nothing but a fade says so`);
      continue;
    }
    for (let click = 0; click < 5 && (await more.count()) > 0 && (await outOfView(page, part)).length > 0; click += 1) {
      await more.click();
      await scrollSettled(body);
      await drawnAfterSizes(page);
    }
    const still = await outOfView(page, part);
    if (still.length > 0) found.push(`the word that more lies below does not lead to ${selector}: ${still.join("; ")}`);
    await body.evaluate((el) => el.scrollTo({ top: 0 }));
    await drawnAfterSizes(page);
  }
  return found;
}

async function uploadDialog(run) {
  const { page } = run;
  // A file named after its pair and time: the dialog shows the pair it found there.
  await page.locator("main header button:has(.lucide-upload)").click();
  const dialog = page.getByRole("dialog");
  await dialog.locator("[data-upload-file]").setInputFiles({ name: `${FIXTURE_SYMBOL}_2026-05-06_13-45-00.png`, mimeType: "image/png", buffer: run.png });
  await settle(page, "[data-upload-detected]");
  // Under the preview a short window leaves the tags and the note below the fold.
  await report(run, "upload dialog's tags and note", await reachableBelow(page, dialog, ["[data-tag-editor]", "textarea[name=note]"]));
  await checkDialog(run, "upload dialog", "[data-upload-save]");
}

/**
 * The checklist with rules not met (the journal's seven, none ticked): the other way on, a reason
 * and Log Anyway, is in view beside the footer's status, however long the rule list.
 */
async function checklistWayOn(run) {
  const { page } = run;
  const dialog = page.getByRole("dialog");
  const reason = dialog.locator("input:not([type=checkbox])");
  const logAnyway = reason.locator("xpath=following-sibling::button");
  const found = [];
  // Continue, the footer's last button, waits for the rules.
  if (!(await dialog.getByRole("button").last().isDisabled())) found.push("Continue is open with rules not met");
  if ((await reason.count()) !== 1 || (await logAnyway.count()) !== 1) found.push("no reason field with its Log Anyway button");
  else found.push(...(await outOfView(page, reason)), ...(await outOfView(page, logAnyway)));
  await report(run, "checklist's way on", found);
}

/**
 * The sidebar in the window as it is: no live entry looks disabled under a fade of its scrolling
 * part, and the version line is in view, or comes into view once that part is scrolled to its
 * end, with no entry under a fade then either.
 */
async function sidebar(run) {
  const { page } = run;
  const found = await controlsUnderFades(page, "aside");
  const version = page.locator('aside a[href="#/settings"][title]');
  if ((await version.count()) !== 1) found.push("no version line");
  else if ((await outOfView(page, version)).length > 0) {
    const scroller = page.locator("aside .overflow-y-auto").first();
    await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await drawnAfterSizes(page);
    const still = await outOfView(page, version);
    if (still.length > 0) found.push(`the version line cannot be scrolled into view: ${still.join("; ")}`);
    found.push(...(await controlsUnderFades(page, "aside")).map((finding) => `scrolled to the version line, ${finding}`));
    await scroller.evaluate((el) => el.scrollTo({ top: 0 }));
  }
  await report(run, "sidebar", found);
}

async function importDialog(run) {
  const { page } = run;
  const text = mt5Text(mt5Rows({ seed: 26, from: "2026-03-02", weeks: 3, timeframe: "H1", metals: true }));
  await page
    .getByTestId("market-file")
    .setInputFiles({ name: `${FIXTURE_SYMBOL}.a_H1_202603020100_202603202300.csv`, mimeType: "text/csv", buffer: Buffer.from(utf16le(text)) });
  await settle(page, "[role=dialog] [data-testid=import-summary]");
  await checkDialog(run, "import dialog", "[data-testid=import-candles]");
}

async function filterPanel(run) {
  const { page } = run;
  // All time: the whole list, whatever day of the month it is, so that the page can scroll.
  await page.getByRole("radiogroup").nth(1).getByRole("radio").nth(2).click();
  await settle(page, "[data-testid=trade-row] >> nth=17");
  const button = page.locator("main button:has(.lucide-sliders-horizontal)");
  await button.click();
  const panel = page.getByTestId("filter-panel");
  await panel.waitFor();
  const header = page.locator("main header").filter({ has: page.getByRole("heading", { level: 1 }) });
  const covers = [];
  if (await overlapping(panel, button)) covers.push("the panel covers its Filters button");
  if (await overlapping(panel, header)) covers.push("the panel covers the page header");
  await check(run, "journal filters", { within: "[data-popover]" }, covers);
  await page.keyboard.press("Escape");
  await panel.waitFor({ state: "detached" });
}

async function matchDetail(run) {
  const { page } = run;
  await page.getByTestId("match-card").first().click();
  await settle(page, "[data-testid=match-detail]");
  await check(run, "pattern match");
}

/**
 * A message that an action brings (`message`, once it shows) is checked where the action left the
 * page: it must be in view whole, and the page in shape around it.
 */
async function checkMessage(run, name, message) {
  await settle(run.page, message);
  await check(run, name, {}, await outOfView(run.page, run.page.locator(message)));
}

/** Makes a backup of the journal as it is, under a folder name of its own (a stamp and a label). */
async function backUpAs(page, stamp) {
  const made = await invokeInPage(page, "prepare_backup", { stamp });
  assert.equal(made.ok, true, JSON.stringify(made.value));
  await sql(page, `VACUUM INTO '${`${made.value}/fernquill.db`.replaceAll("'", "''")}'`);
  const named = await invokeInPage(page, "finish_backup", { folder: made.value });
  assert.equal(named.ok, true, JSON.stringify(named.value));
}

// The labels the program gives backups of its own in their folder names (a restore's safety
// copy, the copy before an upgrade), as the page shows them in each language.
const BACKUP_LABELS = {
  en: { "before restore": "before restore", "before update": "before update" },
  id: { "before restore": "sebelum pemulihan", "before update": "sebelum pembaruan" },
};

/** The names the restore dialog shows for the backups of `stamp`'s minute, against the folders' names in the page's words. */
async function backupNamesShown(run, stamp, folders) {
  const shown = [];
  for (const radio of await run.page.getByRole("dialog").getByRole("radio").all()) {
    const name = (await radio.locator(":scope > span").last().textContent()).trim();
    if (name.startsWith(stamp)) shown.push(name);
  }
  const words = BACKUP_LABELS[run.language];
  const expected = folders.map((folder) => folder.replace(/ (before restore|before update)/, (_, label) => ` ${words[label]}`));
  const [a, b] = [shown, expected].map((names) => JSON.stringify([...names].sort()));
  return a === b ? [] : [`the backups show as ${a}, not as ${b}`];
}

/**
 * The restore dialog with more backups than its list shows at once, all of one minute: backups
 * and the copies the program makes itself, whose names differ only at the end (a name that is
 * taken gets " (2)", " (3)") and whose labels read in the page's language, then a restore and the
 * settings page it reloads, with its summary. Every backup is a copy of the journal as it is: the
 * restore leaves the journal as it was.
 */
async function restoreCase(run) {
  const { page } = run;
  const stamp = localIso(new Date()).replace("T", " ").replace(":", "");
  const labels = ["", "", " before restore", " before restore", " before restore", " before update"];
  for (const label of labels) await backUpAs(page, `${stamp}${label}`);
  const openDialog = async () => {
    await show(run, { path: "/settings", ready: "[data-settings-row]" });
    await page.locator("main button:has(.lucide-archive-restore)").click();
    await settle(page, "[role=dialog] [role=radio]");
  };
  await openDialog();
  const folders = [stamp, `${stamp} (2)`, `${stamp} before restore`, `${stamp} before restore (2)`, `${stamp} before restore (3)`, `${stamp} before update`];
  await report(run, "restore dialog's backup names", await backupNamesShown(run, stamp, folders));
  await checkDialog(run, "restore dialog", "button:has(.lucide-archive-restore)");
  await openDialog();
  // The interface loads again, at the settings page.
  await Promise.all([page.waitForEvent("load"), page.getByRole("dialog").locator("button:has(.lucide-archive-restore)").click()]);
  await checkMessage(run, "after a restore", "[data-testid=storage-message]");
}

/**
 * Every page of `pages` and its further states at one text size/**
 * Every page of `pages` and its further states at one text size, starting the
 * interface again whenever the next page wants another active pair.
 * @returns {Promise<string[]>} the findings
 */
async function checkPages(run, size, pages = PAGES) {
  run.findings = [];
  let pair = null;
  for (const [i, entry] of pages.entries()) {
    if (i === 0 || entry.pair !== pair) {
      pair = entry.pair;
      await startWith(run, size, pair);
    }
    await show(run, entry);
    await check(run, entry.name);
    await entry.then?.(run);
  }
  return run.findings;
}

/** Applies a text size and an active pair: both are read when the interface starts. */
async function startWith(run, size, pair) {
  const { page, base } = run;
  await setSetting(page, "ui_zoom", size);
  if (pair !== undefined) await setSetting(page, "active_pair", pair);
  await page.goto(`${base}#/`);
  await page.reload();
  await page.waitForFunction((zoom) => document.documentElement.style.zoom === zoom, size);
}

/**
 * One language at one window size; call it at the top of a test file. `more`
 * adds tests of its own to the signed-in block, given the run (page, base) and
 * the session (browser, serve); they start at the default text size.
 */
export function layoutSuite({ language, window, more }) {
  const title = `layout in ${language === "en" ? "English" : "Indonesian"} at ${window.width}×${window.height}`;
  describe(title, () => {
    const app = appSession({ accounts: true, accountArgs: ["--autoconfirm"], viewport: window });
    const run = { findings: [] };

    before(async () => {
      run.page = app.page;
      run.base = app.serve.url;
      run.language = language;
      await run.page.locator("form button[type=submit]").waitFor();
      await setSetting(run.page, "language", language);
    });

    it("keeps every sign-in page in shape at each text size", async () => {
      const findings = [];
      for (const size of TEXT_SIZES) {
        run.label = `${language}-${window.width}-${size}`;
        findings.push(...(await checkPages(run, size, SIGNED_OUT_PAGES)).map((finding) => `at ${size}: ${finding}`));
      }
      assert.deepEqual(findings, [], findings.join("\n"));
    });

    describe("signed in, with a journal full of data", () => {
      before(async () => {
        const { page } = run;
        await setSetting(page, "onboarding_done", "true");
        const account = { fullName: FULL_NAME, email: EMAIL, password: PASSWORD, acceptTerms: true, language };
        assert.equal((await invokeInPage(page, "auth_sign_up", account)).ok, true);
        await writeLayoutFixtures(page);
        run.png = Buffer.from(
          await page.evaluate(`(async () => {
            const chart = await (${drawChart})({ candles: 50, dark: true });
            return [...new Uint8Array(await chart.blob.arrayBuffer())];
          })()`),
        );
      });

      for (const size of TEXT_SIZES) {
        it(`keeps every page, dialog and panel in shape at text size ${size}`, async () => {
          run.label = `${language}-${window.width}-${size}`;
          const findings = await checkPages(run, size);
          assert.deepEqual(findings, [], findings.join("\n"));
        });
      }
      it("shows the restore dialog's backups apart and, after a restore, its summary in view", async () => {
        run.label = `${language}-${window.width}`;
        run.findings = [];
        await startWith(run, "1", "ALL");
        await restoreCase(run);
        assert.deepEqual(run.findings, [], run.findings.join("\n"));
      });
      if (more) {
        describe("and more", () => {
          before(() => startWith(run, "1", FIXTURE_SYMBOL));
          more(run, app);
        });
      }
    });

    // No Secret Service: the session is not kept past this run, which a notice row under the
    // frame says, and no AI key can be kept.
    describe("signed in without a keyring", () => {
      const bare = appSession({
        accounts: true,
        accountArgs: ["--autoconfirm"],
        viewport: window,
        env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/fernquill-test-bus" },
      });
      const keyless = { findings: [] };

      before(async () => {
        const { page } = bare;
        keyless.page = page;
        keyless.base = bare.serve.url;
        await page.locator("form button[type=submit]").waitFor();
        await setSetting(page, "language", language);
        await setSetting(page, "onboarding_done", "true");
        const account = { fullName: FULL_NAME, email: EMAIL, password: PASSWORD, acceptTerms: true, language };
        assert.equal((await invokeInPage(page, "auth_sign_up", account)).ok, true);
        assert.equal((await invokeInPage(page, "auth_sign_out", {})).ok, true);
        // Signed in through the form: its answer says that the session is not kept.
        await page.reload();
        await page.locator("input[type=email]").fill(EMAIL);
        await page.locator("input[type=password]").fill(PASSWORD);
        await page.locator("form button[type=submit]").click();
        await page.getByTestId("session-not-remembered").waitFor();
      });

      it("keeps the frame in shape under the notice row, and shows a failed key save", async () => {
        const { page } = keyless;
        keyless.label = `${language}-${window.width}-no-keyring`;
        keyless.findings = [];
        await settle(page, "[data-testid=session-not-remembered]");
        await check(keyless, "dashboard under the notice");
        // In the page, not through a reload: the notice lasts as long as the page.
        await page.getByRole("navigation").locator('a[href="#/settings"]').click();
        await settle(page, "[data-settings-row]");
        const provider = page.locator('select:has(option[value="openai"])');
        await provider.selectOption("openai");
        await page.locator("input[type=password]").fill("sk-layout-check-key");
        await page.locator("form:has(input[type=password]) button[type=submit]").click();
        await checkMessage(keyless, "a key saved without a keyring", "[data-testid=provider-error]");
        assert.deepEqual(keyless.findings, [], keyless.findings.join("\n"));
      });

      // A cloud provider: an AI read and drawing with AI need its key.
      it("words a read and a drawing with AI that cannot use the keyring, in the panel's box and the toolbar's line", async () => {
        const { page } = keyless;
        keyless.label = `${language}-${window.width}-no-keyring`;
        keyless.findings = [];
        await setSetting(page, "ai_provider", "openai");
        await setSetting(page, "ai_model", "gpt-4o");
        await writeCalibratedScreenshot(page);
        await show(keyless, { path: "/timeline", ready: "[data-tile][aria-pressed=true]" });
        const panel = page.locator("[data-screenshot-panel]");
        await panel.getByRole("radio").nth(1).click();
        await panel.locator("button:has(.lucide-sparkles)").click();
        await checkMessage(keyless, "a read without a keyring", "[data-screenshot-panel] [role=alert] details");
        await page.locator("[data-draw-button]").click();
        await page.locator("[data-draw-ai]:not([disabled])").click();
        await checkMessage(keyless, "drawing with AI without a keyring", "[data-drawing-message][role=alert] details");
        assert.deepEqual(keyless.findings, [], keyless.findings.join("\n"));
      });
    });
  });
}

// Layout as the trader acts, in English and Indonesian at the smallest and the usual window:
// what the pointer presses stays put while the field it leaves commits, a button reads its
// whole label, the journal's and the coverage's tables show every column without scrolling
// sideways, the dashboard's calendar keeps the latest weeks in view as the window changes
// width, the notice after a reload covers no dialog's title or close button, and a page
// opened from the sidebar opens at its top (back and forward return to where it was).
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { drawChart } from "./support/chart-image.mjs";
import { setSetting, sql } from "./support/journal-sql.mjs";
import { FIXTURE_SYMBOL, writeLayoutFixtures } from "./support/layout-fixtures.mjs";
import { layoutFindings, layoutShot, MIN_WINDOW, WINDOW } from "./support/layout.mjs";
import { invokeInPage } from "./support/serve.mjs";

const LANGUAGES = ["en", "id"];
const WINDOWS = [MIN_WINDOW, WINDOW];
const CASES = LANGUAGES.flatMap((language) => WINDOWS.map((window) => ({ language, window, name: `${language} at ${window.width}×${window.height}` })));

// The dictionary's words the checks look for.
const WORDS = {
  en: {
    future: "⚠ This time is in the future.",
    weekend: "⚠ Forex and metals markets are closed on weekends — is the date correct?",
    zoneFix: "Switch to GMT+2 / +3 (US DST) — most brokers and fix candles",
    close: "Close",
  },
  id: {
    future: "⚠ Waktu ini ada di masa depan.",
    weekend: "⚠ Market forex dan logam tutup di akhir pekan — apakah tanggalnya sudah benar?",
    zoneFix: "Ganti ke GMT+2 / +3 (DST AS) — kebanyakan broker dan perbaiki candle",
    close: "Tutup",
  },
};

const pad = (n) => String(n).padStart(2, "0");
/** A day as the date field reads it: MM/DD/YYYY in English, DD/MM/YYYY in Indonesian. */
const dayText = (d, language) =>
  language === "en" ? `${pad(d.getMonth() + 1)}/${pad(d.getDate())}/${d.getFullYear()}` : `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`;

/** Two frames, a task's turn and two frames more: what the page did once its boxes got their sizes has been drawn. */
const drawn = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const frames = (n, then) => (n === 0 ? then() : requestAnimationFrame(() => frames(n - 1, then)));
        frames(2, () => setTimeout(() => frames(2, resolve), 0));
      }),
  );

/** Whether two boxes share more than a pixel each way. */
const meet = (a, b) =>
  Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > 1 && Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > 1;

describe("layout as the trader acts", { timeout: 900000 }, () => {
  const app = appSession({ accounts: true, accountArgs: ["--autoconfirm"], viewport: WINDOW });
  let page, base, png;

  before(async () => {
    page = app.page;
    base = app.serve.url;
    await page.locator("form button[type=submit]").waitFor();
    await setSetting(page, "onboarding_done", "true");
    const account = { fullName: "Layout Stepper", email: "steps@example.com", password: "layout2026", acceptTerms: true, language: "en" };
    assert.equal((await invokeInPage(page, "auth_sign_up", account)).ok, true);
    await writeLayoutFixtures(page);
    png = Buffer.from(
      await page.evaluate(`(async () => {
        const chart = await (${drawChart})({ candles: 50, dark: true });
        return [...new Uint8Array(await chart.blob.arrayBuffer())];
      })()`),
    );
  });

  /** Opens `path` afresh in the case's language and window, once `ready` shows on the revealed page. */
  async function enter({ language, window }, path, ready) {
    await page.setViewportSize(window);
    await setSetting(page, "language", language);
    await page.goto(`${base}#${path}`);
    await page.reload();
    await page.locator(`[data-reveal=shown] ${ready}`).first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    await drawn(page);
  }

  describe("a click right after typing a chart time", () => {
    for (const c of CASES) {
      it(`lands where it was pressed: one click on + Tag opens the tag field (${c.name})`, async () => {
        await enter(c, "/timeline", "[data-viewer-title]");
        await page.locator("main header button:has(.lucide-upload)").click();
        const dialog = page.getByRole("dialog");
        await dialog.locator("[data-upload-file]").setInputFiles({ name: "chart.png", mimeType: "image/png", buffer: png });
        await dialog.getByRole("img").first().waitFor();
        // A Saturday ahead: a time in the future, on a weekend, so both warnings show.
        const saturday = new Date();
        saturday.setDate(saturday.getDate() + 1 + ((6 - saturday.getDay() + 6) % 7));
        const date = dialog.locator("input[name=chart-date]");
        await date.fill(dayText(saturday, c.language));
        // Where "+ Tag" is under the pointer as it goes down and as it comes up.
        await page.evaluate(() => {
          const at = () => document.querySelector("[role=dialog] [data-tag-editor] > button")?.getBoundingClientRect().top ?? null;
          window.addEventListener("pointerdown", () => (window.__pressedAt = at()), { capture: true, once: true });
          window.addEventListener("pointerup", () => (window.__releasedAt = at()), { capture: true, once: true });
        });
        await dialog.locator("[data-tag-editor] > button").click();
        // The date field has lost its focus and committed: its warnings show.
        for (const warning of [WORDS[c.language].future, WORDS[c.language].weekend]) await dialog.getByText(warning, { exact: true }).waitFor();
        await drawn(page);
        const [pressedAt, releasedAt] = await page.evaluate(() => [window.__pressedAt, window.__releasedAt]);
        const opened = await dialog.locator("input[name=tag-name]").count();
        if (opened !== 1) await layoutShot(page, `steps-tag-${c.language}-${c.window.width}`);
        assert.equal(releasedAt, pressedAt, "+ Tag moved between the press and the release");
        assert.equal(opened, 1, "one click did not open the tag field");
        assert.equal(await dialog.locator("input[name=tag-name]").evaluate((el) => el === document.activeElement), true);
        await page.keyboard.press("Escape");
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
      });
    }
  });

  describe("the market page's zone fix", () => {
    for (const c of CASES) {
      // Candles that open their weeks as a US broker's do, under a zone an hour off theirs.
      it(`reads its whole label inside its button (${c.name})`, async () => {
        await setSetting(page, "broker_timezone", "utc+1");
        try {
          await enter(c, "/market-data", "[data-testid=zone-mismatch] button");
          const fix = page.getByTestId("zone-mismatch").getByRole("button");
          assert.equal((await fix.textContent()).trim(), WORDS[c.language].zoneFix);
          const fit = await fix.evaluate((el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            const text = range.getBoundingClientRect();
            const box = el.getBoundingClientRect();
            return { text: [text.left, text.right, text.top, text.bottom].map(Math.round), box: [box.left, box.right, box.top, box.bottom].map(Math.round), wide: el.scrollWidth - el.clientWidth };
          });
          const [l, r, t, b] = fit.text;
          const [bl, br, bt, bb] = fit.box;
          const inside = l >= bl && r <= br && t >= bt && b <= bb && fit.wide <= 1;
          const found = await layoutFindings(page, { within: "[data-testid=zone-mismatch]" });
          if (!inside || found.length > 0) await layoutShot(page, `steps-zone-fix-${c.language}-${c.window.width}`);
          assert.ok(inside, `the label (${l}…${r} × ${t}…${b}) runs out of its button (${bl}…${br} × ${bt}…${bb})`);
          assert.deepEqual(found, [], found.join("\n"));
        } finally {
          await setSetting(page, "broker_timezone", "us-dst");
        }
      });
    }
  });

  describe("the tables a trader reads", () => {
    before(async () => {
      // Three missing hours on each of twelve Wednesdays: the coverage's status reads its widest, "12 gaps · …".
      await sql(
        page,
        "DELETE FROM candles WHERE symbol = $1 AND timeframe = 'H1' AND ts IN (SELECT ts FROM candles WHERE symbol = $1 AND timeframe = 'H1' " +
          "AND strftime('%w', ts, 'unixepoch') = '3' AND strftime('%H', ts, 'unixepoch') IN ('11', '12', '13') ORDER BY ts LIMIT 36)",
        [FIXTURE_SYMBOL],
      );
    });

    // Every column's heading within the table's box, and every heading and cell whole, except a cell
    // cut short on purpose with its whole text as a tooltip.
    const cutOrHidden = (table) =>
      table.evaluate((table) => {
        const box = table.parentElement;
        const found = [];
        if (box.scrollWidth > box.clientWidth + 1) found.push(`the table scrolls sideways: ${box.scrollWidth} px in ${box.clientWidth}`);
        const edge = box.getBoundingClientRect();
        for (const th of table.querySelectorAll("th"))
          if (th.getBoundingClientRect().right > edge.right + 1) found.push(`the column “${th.textContent.trim()}” lies past the table's right edge`);
        for (const cell of table.querySelectorAll("th, td")) {
          const text = cell.textContent.trim();
          if (!text) continue;
          const r = cell.getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(cell);
          const drawnText = range.getBoundingClientRect();
          const cut = cell.scrollWidth > cell.clientWidth + 1 || drawnText.right > r.right + 1;
          if (cut && !cell.getAttribute("title")?.includes(text)) found.push(`“${text}” is cut in its ${cell.tagName.toLowerCase()}`);
        }
        return [...new Set(found)];
      });

    const TABLES = [
      { name: "journal", path: "/journal", ready: "[data-testid=trade-row]", table: "main table:has([data-testid=trade-row])" },
      { name: "coverage", path: "/market-data", ready: "[data-testid=coverage-row]", table: "[data-testid=coverage-table]" },
    ];
    for (const c of CASES) {
      it(`fit the window with every column in view: the journal list and the data coverage (${c.name})`, async () => {
        await setSetting(page, "active_pair", "ALL");
        const found = [];
        for (const { name, path, ready, table } of TABLES) {
          await enter(c, path, ready);
          const here = [...(await cutOrHidden(page.locator(table))), ...(await layoutFindings(page, { within: table }))];
          if (here.length > 0) await layoutShot(page, `steps-${name}-${c.language}-${c.window.width}`);
          found.push(...here.map((finding) => `${name}: ${finding}`));
        }
        assert.deepEqual(found, [], found.join("\n"));
      });
    }
  });

  describe("the dashboard's calendar", () => {
    const calendar = () => page.locator("[data-testid=activity-heatmap] .overflow-x-auto");
    // Today's cell, and the first week's Monday, each whole within the scrolling box.
    const inView = () =>
      calendar().evaluate((box) => {
        const pad = (n) => String(n).padStart(2, "0");
        const d = new Date();
        const today = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
        const edge = box.getBoundingClientRect();
        const whole = (cell) => {
          const r = cell.getBoundingClientRect();
          return r.left >= edge.left - 1 && r.right <= edge.right + 1;
        };
        return { today: whole(box.querySelector(`[data-day="${today}"]`)), first: whole(box.querySelector("[data-day]")), width: box.clientWidth };
      });
    /** The window at `size`, once the calendar's box has taken its new width and the page answered it. */
    const resize = async (size) => {
      const before = (await inView()).width;
      await page.setViewportSize(size);
      await page.waitForFunction((before) => document.querySelector("[data-testid=activity-heatmap] .overflow-x-auto").clientWidth !== before, before);
      await drawn(page);
    };

    for (const language of LANGUAGES) {
      it(`keeps the latest weeks in view as the window narrows and widens, and the trader's place once scrolled (${language})`, async () => {
        await enter({ language, window: WINDOW }, "/", "[data-testid=activity-heatmap] [data-day]");
        assert.equal((await inView()).today, true, "today's cell is out of view at the usual window");
        await resize(MIN_WINDOW);
        assert.equal((await inView()).today, true, "narrowed to the smallest window, today's cell went out of view");
        await resize(WINDOW);
        await resize(MIN_WINDOW);
        assert.equal((await inView()).today, true, "narrowed again, today's cell went out of view");
        // The trader scrolls back to the year's start: the place is kept as the window changes.
        const box = await calendar().boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.wheel(-5000, 0);
        await page.waitForFunction(() => document.querySelector("[data-testid=activity-heatmap] .overflow-x-auto").scrollLeft === 0);
        await drawn(page);
        await resize(WINDOW);
        await resize(MIN_WINDOW);
        assert.equal((await inView()).first, true, "the start of the year the trader scrolled to went out of view");
        // Scrolled to the end again, the latest weeks stay in view once more.
        await page.mouse.wheel(5000, 0);
        await page.waitForFunction(() => {
          const box = document.querySelector("[data-testid=activity-heatmap] .overflow-x-auto");
          return box.scrollLeft + box.clientWidth >= box.scrollWidth - 1;
        });
        await drawn(page);
        await resize(WINDOW);
        await resize(MIN_WINDOW);
        assert.equal((await inView()).today, true, "scrolled back to the end, today's cell went out of view as the window changed");
      });
    }
  });

  describe("the notice after a reload for a replaced journal", () => {
    /** The notice's box against what the trader must reach: the page's controls, then a dialog's title and close button. */
    const covered = async (notice, parts) => {
      const box = await notice.boundingBox();
      const found = [];
      for (const [name, part] of parts) {
        for (const r of await part.evaluateAll((elements) =>
          elements
            .filter((el) => el.checkVisibility())
            .map((el) => {
              const b = el.getBoundingClientRect();
              return { x: b.x, y: b.y, width: b.width, height: b.height, text: el.textContent.trim() || el.getAttribute("aria-label") };
            }),
        ))
          if (meet(box, r)) found.push(`the notice covers ${name} “${r.text}”`);
      }
      return found;
    };

    for (const c of CASES) {
      it(`stays in view over the page and its dialogs and covers none of their controls (${c.name})`, async () => {
        await enter(c, "/", "[data-testid=activity-summary]");
        const note = { reason: "replaced", change: "restore", typed: true, locale: c.language };
        await page.evaluate((note) => sessionStorage.setItem("fernquill:journal-replaced", JSON.stringify(note)), note);
        await page.reload();
        const notice = page.getByTestId("journal-reloaded");
        await notice.waitFor();
        await page.locator("[data-reveal=shown] [data-testid=activity-summary]").waitFor();
        await drawn(page);
        const found = [];
        const pageControls = page.locator("main :is(a, button, input, select, h1), aside :is(a, button, select)");
        found.push(...(await covered(notice, [["the page's", pageControls]])));
        const dialogs = [
          ["the checklist", () => page.locator("main header button:has(.lucide-plus)").first().click()],
          [
            "the upload dialog",
            async () => {
              await page.locator("main header button:has(.lucide-upload)").first().click();
              await page.getByRole("dialog").locator("[data-upload-file]").setInputFiles({ name: "chart.png", mimeType: "image/png", buffer: png });
              await page.getByRole("dialog").getByRole("img").first().waitFor();
            },
          ],
        ];
        for (const [name, open] of dialogs) {
          await open();
          const dialog = page.getByRole("dialog");
          await dialog.locator("h2").first().waitFor();
          await drawn(page);
          const controls = [
            [`${name}'s title`, dialog.locator("h2").first()],
            [`${name}'s close button`, dialog.getByRole("button", { name: WORDS[c.language].close, exact: true })],
          ];
          const here = await covered(notice, controls);
          // In view, whole, and on top of everything at its middle.
          here.push(
            ...(await notice.evaluate((el) => {
              const r = el.getBoundingClientRect();
              const out = r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth ? ["the notice is out of the window"] : [];
              return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)) ? out : [...out, "the notice is covered"];
            })),
          );
          if (here.length > 0) await layoutShot(page, `steps-notice-${name.replace(/\W+/g, "-")}-${c.language}-${c.window.width}`);
          found.push(...here.map((finding) => `with ${name}: ${finding}`));
          await page.keyboard.press("Escape");
          await dialog.waitFor({ state: "detached" });
          // The checklist is a page of its own: back to the dashboard for the next dialog.
          if (!(await page.locator("[data-reveal=shown] [data-testid=activity-summary]").count())) {
            await page.goto(`${base}#/`);
            await page.locator("[data-reveal=shown] [data-testid=activity-summary]").waitFor();
          }
        }
        assert.deepEqual(found, [], found.join("\n"));
        await notice.getByRole("button").click();
        await notice.waitFor({ state: "detached" });
      });
    }
  });

  describe("a page opened from the sidebar", () => {
    const column = () => page.locator("main");
    const scrollOf = () => column().evaluate((el) => el.scrollTop);

    for (const c of CASES) {
      it(`opens at its top, and back and forward return where the trader was (${c.name})`, async () => {
        const nav = page.getByRole("navigation");
        const dashboard = "[data-reveal=shown] [data-testid=activity-summary]";
        const settings = "[data-reveal=shown] [data-settings-row]";
        /** Once the page shows: the page column's place, after what its sizes brought has been drawn. */
        const placeOn = async (ready) => {
          await page.locator(ready).first().waitFor();
          await drawn(page);
          return scrollOf();
        };
        await enter(c, "/", "[data-testid=activity-summary]");
        await nav.locator('a[href="#/settings"]').first().click();
        assert.equal(await placeOn(settings), 0, "the settings page opened from the sidebar is not at its top");
        // Scrolled well down, as a trader reading the lower cards.
        const kept = await column().evaluate((el) => {
          el.scrollTop = Math.min(332, el.scrollHeight - el.clientHeight);
          return el.scrollTop;
        });
        assert.ok(kept > 100, `the settings page scrolls only ${kept} px`);
        await drawn(page);
        await nav.locator('a[href="#/"]').click();
        assert.equal(await placeOn(dashboard), 0, "the dashboard opened from the sidebar is not at its top");
        // Back to the settings: the page grows as its cards load, and the column is back at the trader's place once they have.
        await page.goBack();
        await page.locator(settings).first().waitFor();
        await page.waitForFunction((kept) => Math.abs(document.querySelector("main").scrollTop - kept) <= 1, kept);
        // Back again to the dashboard the trader never scrolled, and forward twice.
        await page.goBack();
        assert.equal(await placeOn(dashboard), 0, "back to the first dashboard, it is not at its top");
        await page.goForward();
        await page.locator(settings).first().waitFor();
        await page.waitForFunction((kept) => Math.abs(document.querySelector("main").scrollTop - kept) <= 1, kept);
        await page.goForward();
        assert.equal(await placeOn(dashboard), 0, "forward to the last dashboard, it is not at its top");
      });
    }
  });
});

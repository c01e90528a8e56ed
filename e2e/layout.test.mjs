// Every page, dialog and panel in English at the smallest window (1200 × 760),
// at each text size (the other languages and sizes have files of their own:
// layout-*.test.mjs). Also the help button of every page header, the
// separators of settings rows, the emoji font and the dashboard's calendar.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { layoutSuite } from "./support/layout-suite.mjs";
import { MIN_WINDOW } from "./support/layout.mjs";

/** Pages inside the frame with the docs page their help button opens, and what shows once they are there. */
const HELP_PAGES = [
  { path: "/", docs: "docs/dashboard/dashboard", ready: "[data-testid=activity-summary]" },
  { path: "/timeline", docs: "docs/timeline/add-screenshots", ready: "[data-viewer-title]" },
  { path: "/ai", docs: "docs/analysis/ai-analysis", ready: "svg[role=img]" },
  { path: "/patterns", docs: "docs/analysis/similar-patterns", ready: "[data-testid=match-card]" },
  { path: "/journal", docs: "docs/journal/journal", ready: "[data-testid=pagination]" },
  { path: "/rules", docs: "docs/rules/rules", ready: "[data-testid=rule-rows]" },
  { path: "/market-data", docs: "docs/market-data/import", ready: "[data-testid=coverage-row]" },
  { path: "/settings", docs: "docs/settings/overview", ready: "[data-settings-row]" },
  { path: "/journal/1", docs: "docs/journal/log-trade", ready: "[data-testid=trade-shot]" },
];

const pad = (n) => String(n).padStart(2, "0");
const dayKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

layoutSuite({
  language: "en",
  window: MIN_WINDOW,
  more: (run, app) => {
    it("gives every page header the help button of its route", async () => {
      const { page, base } = run;
      // The opener is not run: the call is answered here and its path read.
      await page.route("**/ipc/help_open", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }));
      try {
        for (const entry of HELP_PAGES) {
          await page.goto(`${base}#${entry.path}`);
          await page.locator(entry.ready).first().waitFor();
          const header = page.locator("header").filter({ has: page.getByRole("heading", { level: 1 }) });
          const help = header.getByRole("button", { name: "How this page works" });
          assert.equal(await help.count(), 1, `${entry.path}: one help button beside the title`);
          const [request] = await Promise.all([page.waitForRequest("**/ipc/help_open"), help.click()]);
          assert.equal(JSON.parse(request.postData()).path, entry.docs, entry.path);
        }
      } finally {
        await page.unroute("**/ipc/help_open");
      }
    });

    it("draws no separator above the first row of a titled settings card", async () => {
      const { page, base } = run;
      await page.goto(`${base}#/settings`);
      await page.locator("[data-settings-row]").first().waitFor();
      const borders = await page.evaluate(() =>
        [...document.querySelectorAll("section")].map((card) => {
          const rows = [...card.querySelectorAll("[data-settings-row]")];
          return {
            title: card.querySelector("h2")?.textContent ?? "(untitled)",
            widths: rows.map((row) => parseFloat(getComputedStyle(row).borderTopWidth)),
          };
        }),
      );
      const cards = borders.filter((card) => card.widths.length > 0);
      assert.ok(cards.length >= 4, JSON.stringify(borders));
      for (const card of cards) {
        assert.equal(card.widths[0], 0, `${card.title}: first row`);
        for (const width of card.widths.slice(1)) assert.equal(width, 1, `${card.title}: later rows`);
      }
    });

    it("shows emoji in colour", async () => {
      const colourful = await run.page.evaluate(() => {
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = 40;
        const g = canvas.getContext("2d");
        g.fillStyle = "#000";
        g.font = "32px sans-serif";
        g.textBaseline = "top";
        g.fillText("\u{1F680}", 2, 2);
        const pixels = g.getImageData(0, 0, 40, 40).data;
        let coloured = 0;
        for (let i = 0; i < pixels.length; i += 4) {
          const [r, gr, b, a] = pixels.slice(i, i + 4);
          if (a > 0 && Math.max(r, gr, b) - Math.min(r, gr, b) > 60) coloured += 1;
        }
        return coloured;
      });
      assert.ok(colourful > 50, `only ${colourful} coloured pixels: no colour emoji font`);
    });

    // On a Tuesday, so that the current week has days after today.
    describe("the dashboard's calendar", () => {
      const now = new Date();
      const tuesday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 5) % 7), 10, 0);
      const day = (offset) => dayKey(new Date(tuesday.getFullYear(), tuesday.getMonth(), tuesday.getDate() + offset));
      let context, page;

      before(async () => {
        context = await app.browser.newContext({ viewport: MIN_WINDOW });
        await context.clock.setFixedTime(tuesday);
        page = await context.newPage();
      });
      after(() => context?.close());

      const cellInView = (key) =>
        page.evaluate((key) => {
          const cell = document.querySelector(`[data-day="${key}"]`).getBoundingClientRect();
          const box = document.querySelector("[data-testid=activity-heatmap] .overflow-x-auto").getBoundingClientRect();
          return cell.left >= box.left && cell.right <= box.right;
        }, key);

      it("opens on the weeks up to today, every time the dashboard is shown", async () => {
        // The page loads behind its skeleton: whatever the order, today's week is in view once it shows.
        for (let visit = 0; visit < 3; visit += 1) {
          await page.goto(`${run.base}#/journal`);
          await page.locator("[data-reveal=shown] [data-testid=pagination]").waitFor();
          await page.goto(`${run.base}#/`);
          await page.locator("[data-reveal=shown] [data-testid=activity-heatmap]").waitFor();
          await page.waitForFunction((key) => document.querySelector(`[data-day="${key}"]`), day(0));
          // Two frames: a scroll made when the calendar got its size has been applied.
          await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
          assert.equal(await cellInView(day(0)), true, `visit ${visit + 1}: today's cell is out of view`);
        }
      });

      it("shows a day's tooltip over past days and none over the days after today", async () => {
        const tooltip = page.getByTestId("activity-heatmap").getByRole("tooltip");
        await page.locator(`[data-day="${day(-1)}"]`).hover();
        await tooltip.waitFor();
        assert.match(await tooltip.textContent(), /^Mon, /);
        await page.locator(`[data-day="${day(1)}"]`).hover({ force: true });
        await tooltip.waitFor({ state: "detached", timeout: 2000 });
        await page.locator(`[data-day="${day(0)}"]`).hover();
        await tooltip.waitFor();
      });
    });
  },
});

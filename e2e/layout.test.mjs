// Every built page at the smallest window (1200 × 760) and at each text size:
// a screenshot of each (build/e2e-layout/) and no text that does not fit.
// A page built later joins PAGES with the path that opens it and what shows
// once its content is there. Also the help button of every page header, the
// separators of settings rows and the emoji font.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appSession } from "./support/app-session.mjs";
import { layoutShot, MIN_WINDOW, TEXT_SIZES, textOverflows } from "./support/layout.mjs";
import { invokeInPage } from "./support/serve.mjs";
import { setSetting, sql } from "./support/journal-sql.mjs";

// Long on purpose: names like these must wrap, not run under their neighbours.
const FULL_NAME = "Maximiliana Alexandrina Wellington-Featherstonehaugh";
const EMAIL = "maximiliana.wellington-featherstonehaugh@example-trading.com";
const PASSWORD = "layout2026";

const heading = (name) => (page) => page.getByRole("heading", { name, exact: true, level: 1 });

/** Pages a signed-out trader sees. */
const SIGNED_OUT_PAGES = [
  { name: "sign-in", path: "/sign-in", ready: (page) => page.getByRole("heading", { name: "Welcome back" }) },
  { name: "sign-up", path: "/sign-up", ready: (page) => page.getByRole("heading", { name: "Create your account" }) },
  { name: "forgot-password", path: "/forgot-password", ready: (page) => page.getByRole("heading", { name: "Reset your password" }) },
];

/** Pages inside the frame, with the docs page their help button opens. */
const PAGES = [
  { name: "dashboard", path: "/", docs: "docs/dashboard/dashboard", ready: (page) => page.getByTestId("activity-summary") },
  { name: "timeline", path: "/timeline", docs: "docs/timeline/add-screenshots", ready: heading("Timeline Chart") },
  { name: "ai", path: "/ai", docs: "docs/analysis/ai-analysis", ready: heading("AI Analysis") },
  { name: "patterns", path: "/patterns", docs: "docs/analysis/similar-patterns", ready: heading("Similar Patterns") },
  { name: "journal", path: "/journal", docs: "docs/journal/journal", ready: (page) => page.getByTestId("pagination") },
  { name: "rules", path: "/rules", docs: "docs/rules/rules", ready: heading("Checklist & Rules") },
  { name: "market-data", path: "/market-data", docs: "docs/market-data/import", ready: heading("Market Data") },
  { name: "settings", path: "/settings", docs: "docs/settings/overview", ready: (page) => page.getByText("Sign Out") },
  { name: "trade", path: "/journal/1", docs: "docs/journal/log-trade", ready: heading("Edit Trade") },
  {
    name: "checklist",
    path: "/journal/new",
    docs: null,
    ready: (page) => page.getByRole("dialog").getByRole("heading", { name: "Pre-Trade Checklist" }),
  },
  // The first-run setup, outside the frame; looking at a step writes nothing.
  ...[1, 2, 3, 4, 5].map((step) => ({
    name: `welcome-${step}`,
    path: `/welcome/${step}`,
    docs: null,
    ready: (page) => page.getByTestId("setup-card").getByRole("heading", { level: 1 }),
  })),
];

async function show(page, base, entry) {
  await page.goto(`${base}#${entry.path}`);
  await entry.ready(page).first().waitFor();
  // Fonts and late rows settle before the measure.
  await page.evaluate(() => document.fonts.ready);
  await page.waitForLoadState("networkidle");
}

async function findingsAt(page, base, size, pages) {
  const findings = [];
  for (const entry of pages) {
    await show(page, base, entry);
    await layoutShot(page, `${entry.name}-${size}`);
    for (const finding of await textOverflows(page)) findings.push(`${entry.name} at ${size}: ${finding}`);
  }
  return findings;
}

async function useTextSize(page, base, size) {
  await setSetting(page, "ui_zoom", size);
  await page.goto(`${base}#/`);
  await page.reload();
  await page.waitForFunction((zoom) => document.documentElement.style.zoom === zoom, size);
}

describe("layout at the smallest window", () => {
  const app = appSession({ accounts: true, accountArgs: ["--autoconfirm"], viewport: MIN_WINDOW });
  let serve, page;

  before(async () => {
    ({ serve, page } = app);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
  });

  it("keeps every text of the sign-in pages inside its box at each text size", async () => {
    const findings = [];
    for (const size of TEXT_SIZES) {
      await useTextSize(page, serve.url, size);
      findings.push(...(await findingsAt(page, serve.url, size, SIGNED_OUT_PAGES)));
    }
    assert.deepEqual(findings, []);
  });

  it("keeps every text of the frame's pages inside its box at each text size", async () => {
    await setSetting(page, "onboarding_done", "true");
    const account = { fullName: FULL_NAME, email: EMAIL, password: PASSWORD, acceptTerms: true, language: "en" };
    assert.equal((await invokeInPage(page, "auth_sign_up", account)).ok, true);
    await sql(page, "INSERT INTO setups (name) VALUES ('London breakout retest')");
    for (let i = 0; i < 12; i += 1) {
      await sql(
        page,
        "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, outcome, followed_plan, setup_id, notes) " +
          "VALUES ($1, 'XAUUSD', $2, 2650.5, 2640.25, 2671.75, $3, $4, 1, 'Waited for the retest of the Asian high')",
        [`2099-01-0${(i % 9) + 1}T0${i % 10}:15`, i % 2 ? "SELL" : "BUY", ["WIN", "LOSS", "BE", null][i % 4], i % 3 ? 1 : 0],
      );
    }
    await setSetting(page, "active_pair", "ALL");
    const findings = [];
    for (const size of TEXT_SIZES) {
      await useTextSize(page, serve.url, size);
      findings.push(...(await findingsAt(page, serve.url, size, PAGES)));
    }
    await useTextSize(page, serve.url, "1");
    assert.deepEqual(findings, []);
  });

  it("gives every page header the help button of its route", async () => {
    // The opener is not run: the call is answered here and its path read.
    await page.route("**/ipc/help_open", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }));
    try {
      for (const entry of PAGES.filter((p) => p.docs)) {
        await show(page, serve.url, entry);
        const header = page.locator("header").filter({ has: page.getByRole("heading", { level: 1 }) });
        const help = header.getByRole("button", { name: "How this page works" });
        assert.equal(await help.count(), 1, `${entry.name}: one help button beside the title`);
        const [request] = await Promise.all([page.waitForRequest("**/ipc/help_open"), help.click()]);
        assert.equal(JSON.parse(request.postData()).path, entry.docs, entry.name);
      }
    } finally {
      await page.unroute("**/ipc/help_open");
    }
  });

  it("draws no separator above the first row of a titled settings card", async () => {
    await show(page, serve.url, PAGES.find((p) => p.name === "settings"));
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
    const colourful = await page.evaluate(() => {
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
});

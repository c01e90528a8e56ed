#!/usr/bin/env node
// Match cards benchmark: the patterns page of fernquill-serve with about 1,500
// matches, "View all" pressed and the list scrolled page by page (60 cards a
// page), timed in the page with no driver attached: the driver signs up,
// stores the candles and opens the page, then lets go; a raw DevTools call
// starts each side of each round, which the page times itself, with the heap
// collected before. Prints, per page, the longest task of the page's thread
// (from the browser's long-task entries, which name every task of 50 ms and
// more) beside the straightforward rendering of the same cards, each candle
// its own SVG line and rect, inserted as markup in the same page after the
// product's run. That baseline leaves React out, so it is a lower bound of
// what the page took before.
//
// Three rounds by default; the verdict goes by the best round, as the machine
// is shared. Needs the build (fernquill-serve).
//
//   node bench/pattern-search/cards.mjs [--small] [--pages 5] [--rounds 3]
// --small: one page, one round (for CI).
import os from "node:os";
import { startAccountServer } from "../../e2e/support/account-server.mjs";
import { UPSERT_SETTING, sql } from "../../e2e/support/journal-sql.mjs";
import { startServe } from "../../e2e/support/serve.mjs";
import { signUpAndEnter } from "../../e2e/support/sign-up.mjs";
import { STARTUP_TIMEOUT_MS } from "../../e2e/support/startup.mjs";
import { launchChromium } from "../driverless.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const small = process.argv.includes("--small");
const PAGES = arg("--pages", small ? 1 : 5);
const ROUNDS = arg("--rounds", small ? 1 : 3);
const CANDLES = 24_000;
const TARGET_MS = 100;

/** A noisy zigzag that repeats every 16 H1 candles: every period is a match of the last window. */
function zigzag(count, lastTs) {
  const closes = [2000];
  let seed = 1;
  while (closes.length < count) {
    seed = (seed * 16807) % 2147483647;
    const leg = (closes.length - 1) % 16 < 8 ? 1.5 : -0.75;
    closes.push(closes[closes.length - 1] + leg + (seed / 2147483647 - 0.5) * 0.4);
  }
  return closes.map((close, i) => {
    const open = i === 0 ? close : closes[i - 1];
    return { ts: lastTs - (count - 1 - i) * 3600, open, high: Math.max(open, close) + 0.3, low: Math.min(open, close) - 0.3, close };
  });
}

/** Put in the page once the driver has gone: the product's pages, and the straightforward markup. */
function installTimedWork(pages) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const settle = async (ms) => {
    const until = performance.now() + ms;
    while (performance.now() < until) await frame();
  };
  // The longest task of the page's thread from now until `stop`, from its long-task entries (50 ms and up; 0 when none).
  const longTasks = () => {
    let longest = 0;
    const note = (entries) => {
      for (const entry of entries) longest = Math.max(longest, entry.duration);
    };
    const observer = new PerformanceObserver((list) => note(list.getEntries()));
    observer.observe({ type: "longtask" });
    return () => {
      note(observer.takeRecords());
      observer.disconnect();
      return longest;
    };
  };
  const cards = () => document.querySelectorAll('[data-testid="match-card"]');
  const button = (pattern) => [...document.querySelectorAll("button")].find((b) => pattern.test(b.textContent ?? ""));

  /** A card as it was drawn before: every candle a line and a rect of its own. */
  const straightforward = (card) => {
    const copy = card.cloneNode(true);
    for (const g of copy.querySelectorAll("svg g")) {
      const [wicks, bodies] = [...g.querySelectorAll("path")].map((path) => path.getAttribute("d") ?? "");
      const w = [...wicks.matchAll(/M([-\d.]+) ([-\d.]+)V([-\d.]+)/g)];
      const b = [...bodies.matchAll(/M([-\d.]+) ([-\d.]+)h6v([-\d.]+)h-6Z/g)];
      const tone = g.getAttribute("class");
      g.outerHTML = w
        .map(
          (m, i) =>
            `<g class="${tone}"><line x1="${m[1]}" x2="${m[1]}" y1="${m[2]}" y2="${m[3]}" stroke-width="1" vector-effect="non-scaling-stroke"></line>` +
            `<rect x="${b[i][1]}" y="${b[i][2]}" width="6" height="${b[i][3]}" stroke="none"></rect></g>`,
        )
        .join("");
    }
    return copy.outerHTML;
  };

  /** The product: "View all", then the list scrolled to its end page after page; collapsed again after. */
  async function productPages() {
    const main = document.querySelector("main");
    const figures = [];
    await settle(300);
    for (let page = 0; page < pages; page += 1) {
      performance.mark(`fq-page-${page + 1}`);
      const stop = longTasks();
      const started = performance.now();
      if (page === 0) button(/^View all/).click();
      else main.scrollTop = main.scrollHeight;
      while (cards().length < 60 * (page + 1)) {
        if (performance.now() - started > 60_000) throw new Error(`page ${page + 1} never showed its cards`);
        await frame();
      }
      const shownMs = performance.now() - started;
      await settle(300);
      figures.push({ shownMs, longestMs: stop() });
    }
    window.__fqCards.markup = [...cards()].slice(0, 60).map(straightforward).join("");
    button(/^Show top 6/).click();
    main.scrollTop = 0;
    return figures;
  }

  /** The same cards drawn the straightforward way, a page of them at a time. */
  async function straightforwardPages() {
    const { markup } = window.__fqCards;
    const grid = cards()[0].parentElement;
    const boxes = [];
    const figures = [];
    await settle(300);
    for (let page = 0; page < pages; page += 1) {
      const box = document.createElement("div");
      box.className = grid.className;
      boxes.push(box);
      performance.mark(`fq-straightforward-${page + 1}`);
      const stop = longTasks();
      const started = performance.now();
      box.innerHTML = markup;
      grid.parentElement.append(box);
      box.scrollIntoView({ block: "start" });
      await frame();
      const shownMs = performance.now() - started;
      await settle(300);
      figures.push({ shownMs, longestMs: stop() });
    }
    for (const box of boxes) box.remove();
    document.querySelector("main").scrollTop = 0;
    return figures;
  }

  window.__fqCards = { productPages, straightforwardPages };
}

const loadBefore = os.loadavg();
const chromium = await launchChromium();
const accounts = await startAccountServer();
const serve = await startServe({ args: accounts.args });
const rounds = [];
let matches;
try {
  const { page, release } = await chromium.driver();
  page.setDefaultTimeout(STARTUP_TIMEOUT_MS);
  await page.goto(serve.url);
  await signUpAndEnter(page, accounts, { email: "cards-bench@example.com" });
  const candles = zigzag(CANDLES, Date.UTC(2024, 2, 13, 10) / 1000);
  for (let i = 0; i < candles.length; i += 500) {
    const rows = candles
      .slice(i, i + 500)
      .map((c) => `('XAUUSD', 'H1', ${c.ts}, ${c.open.toFixed(4)}, ${c.high.toFixed(4)}, ${c.low.toFixed(4)}, ${c.close.toFixed(4)})`);
    await sql(page, `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${rows.join(", ")}`);
  }
  await sql(page, UPSERT_SETTING, ["default_timeframe", "H1"]);
  await sql(page, UPSERT_SETTING, ["active_pair", "XAUUSD"]);
  // A fresh document, waited for in the page's own world: the driver's element
  // queries leave wrappers behind whose collection would land in the timing.
  await page.goto(`${serve.url}#/patterns`);
  await page.reload();
  await release();

  const tab = await chromium.tab(serve.url);
  await tab.front();
  const until = Date.now() + STARTUP_TIMEOUT_MS;
  const viewAll = `/^View all ([\\d,]+)$/m.exec([...document.querySelectorAll("button")].map((b) => b.textContent).join("\\n"))?.[1]`;
  while (!(matches = await tab.evaluate(viewAll))) {
    if (Date.now() > until) throw new Error(`the patterns page showed no View all button; it read:\n${await tab.evaluate("document.body.innerText.slice(0, 2000)")}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  await tab.evaluate(`(${installTimedWork})(${PAGES})`);
  for (let round = 0; round < ROUNDS; round += 1) {
    await tab.send("HeapProfiler.collectGarbage");
    const product = await tab.evaluate("__fqCards.productPages()");
    await tab.send("HeapProfiler.collectGarbage");
    rounds.push({ product, baseline: await tab.evaluate("__fqCards.straightforwardPages()") });
  }
  tab.close();
} catch (error) {
  console.error(error);
  throw error;
} finally {
  await chromium.close();
  await serve.stop();
  await accounts.stop();
}
const loadAfter = os.loadavg();

const ms = (x) => x.toFixed(0).padStart(5);
// No long-task entry means no task of 50 ms or more.
const task = (x) => (x === 0 ? "<50" : x.toFixed(0)).padStart(5);
const longest = (pages) => Math.max(...pages.map((p) => p.longestMs));
const ratio = (round) => `${longest(round.product) === 0 ? "<" : ""}${(Math.max(50, longest(round.product)) / longest(round.baseline)).toFixed(2)}x`;
console.log(`machine: ${os.cpus().length} cores, load ${loadBefore.map((x) => x.toFixed(1)).join(" ")} before, ${loadAfter.map((x) => x.toFixed(1)).join(" ")} after`);
console.log(`patterns page, ${matches} matches: "View all", then a page of 60 cards per scroll; heap collected before each side`);
console.log("longest task of the page's thread per page, ms (time until the page's cards were there, ms)");
for (const [i, round] of rounds.entries()) {
  const row = (pages) => pages.map((p) => `${task(p.longestMs)} (${ms(p.shownMs)})`).join("  ");
  console.log(`  round ${i + 1}  product         ${row(round.product)}   longest ${task(longest(round.product)).trim()}`);
  console.log(`           straightforward ${row(round.baseline)}   longest ${task(longest(round.baseline)).trim()}, ratio ${ratio(round)}`);
}
const best = rounds.reduce((a, b) => (longest(a.product) <= longest(b.product) ? a : b));
const worst = longest(best.product);
console.log(
  `${worst <= TARGET_MS ? "ok  " : "MISS"} best round: longest task while a page of cards renders ${task(worst).trim()} ms <= ${TARGET_MS}; ` +
    `straightforward markup without React ${task(longest(best.baseline)).trim()} ms (${ratio(best)})`,
);

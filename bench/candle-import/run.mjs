#!/usr/bin/env node
// Candle import benchmark on the product's road. Seeded MT5 exports (UTF-16LE,
// tab, CRLF) of M5 bars for 1, 5 and 20 years are handed to the market data
// page of fernquill-serve in Chromium and imported, then imported again. The
// test driver only signs in: it lets go before anything is timed, the file is
// handed to the page's file input through a raw DevTools call, and the page
// clicks Import and times itself. Beside each import, in the same run: the
// same request bodies, in the same form (a text below 1 Mi characters, else a
// Blob), sent from a page of a server that only answers, and the C floor
// reading and parsing the same export and storing its rows with the same
// statements and commits. Then the
// journal is filled to over 5M candles and the coverage of the active pair is
// timed (with the driver attached again, for its request timing) beside the
// straightforward statements.
//
//   scripts/with-keyring node bench/candle-import/run.mjs [--years 1,5,20] [--zone] [--no-coverage] [--keep]
// --zone also re-times every imported candle from the zone list (one transaction).
// Needs the build (fernquill-serve, bench/fq_bench_candle_floor). The same
// 20-year import in the desktop window: bench/candle-import/window.mjs.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startAccountServer } from "../../e2e/support/account-server.mjs";
import { signUpAndEnter } from "../../e2e/support/sign-up.mjs";
import { PAGE_WAIT_MS } from "../../e2e/support/startup.mjs";
import { dataDir, invokeInPage, startServe } from "../../e2e/support/serve.mjs";
import { startBareServer } from "../bare-server.mjs";
import { launchChromium } from "../driverless.mjs";
import { floor, writeExport } from "./files.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const years = arg("--years", "1,5,20").split(",").map(Number);
const SYMBOLS = ["XAUUSD", "EURUSD", "GBPUSD"];
const DB = "sqlite:fernquill.db";
const work = mkdtempSync(path.join(os.tmpdir(), "fq-candle-bench-"));

/** SHA-256 of every stored row of the pair's M5 series, in key order, read straight from a journal file. */
function checksum(journal, symbol) {
  const query = `SELECT ts, open, high, low, close, tick_volume FROM candles WHERE symbol = '${symbol}' AND timeframe = 'M5' ORDER BY ts`;
  const rows = execFileSync("sqlite3", ["-readonly", journal, query], { maxBuffer: 1 << 30 });
  return createHash("sha256").update(rows).digest("hex");
}

// --- the page ------------------------------------------------------------------------

// Installed once in the app's tab, after the driver has let go: long tasks,
// the heap, and the form and size of every batch the page sends (for the
// answering-only server). `__benchImport` watches one import from the file's arrival to its
// message, and clicks Import itself once the dialog is ready.
const OBSERVE = `(() => {
  if (window.__bench) return;
  const bench = (window.__bench = { longest: 0, long: [], sizes: [], heap: 0 });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      bench.longest = Math.max(bench.longest, entry.duration);
      if (entry.duration > 200) bench.long.push([Math.round(entry.startTime), Math.round(entry.duration)]);
    }
  }).observe({ type: "longtask" });
  setInterval(() => (bench.heap = Math.max(bench.heap, performance.memory.usedJSHeapSize)), 100);
  const send = window.fetch;
  window.fetch = function (input, init) {
    const body = init?.body;
    if (String(input).includes("db_transaction") && body) bench.sizes.push(typeof body === "string" ? ["text", body.length] : ["blob", body.size]);
    return send.apply(this, arguments);
  };
  window.__benchImport = (expected) => {
    Object.assign(bench, { longest: 0, long: [], sizes: [], heap: 0 });
    const progress = [];
    let start = null;
    let ready = null;
    let last = "";
    document.querySelector('[data-testid="market-file"]').addEventListener("change", () => (start = performance.now()), { once: true, capture: true });
    return new Promise((resolve, reject) => {
      const watch = new MutationObserver(() => {
        const button = document.querySelector('[data-testid="import-candles"]');
        const text = button ? button.textContent : "";
        if (text !== last && text.includes("%")) progress.push(performance.now());
        last = text;
        if (ready === null && button && !button.disabled && text.includes(expected)) {
          ready = performance.now();
          button.click();
        }
        const failure = document.querySelector('[role="dialog"] [role="alert"]');
        if (failure) {
          watch.disconnect();
          reject(new Error(failure.textContent));
        }
        const message = document.querySelector('[data-testid="market-message"]');
        if (ready !== null && message && message.textContent.includes("Imported")) {
          const done = performance.now();
          watch.disconnect();
          let gap = 0;
          for (let i = 1; i < progress.length; i += 1) gap = Math.max(gap, progress[i] - progress[i - 1]);
          message.querySelector("button").click();
          resolve({ readMs: ready - start, writeMs: done - ready, totalMs: done - start, gap, longest: bench.longest, long: bench.long, heap: bench.heap, sizes: bench.sizes });
        }
      });
      watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
  };
})()`;

// A zone change of every stored candle, started from the page's zone list and
// watched to its message: its long tasks, the steps of its progress bar, the
// size of its one transaction.
const ZONE_CHANGE = `((zone) => {
  const bench = window.__bench;
  Object.assign(bench, { longest: 0, long: [], sizes: [] });
  const select = document.querySelector('[data-testid="broker-zone"]');
  const steps = [];
  let last = null;
  return new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      const bar = document.querySelector('[data-testid="zone-converting"] [role="progressbar"]');
      const now = bar ? bar.getAttribute("aria-valuenow") : null;
      if (bar && now !== last) steps.push(performance.now());
      last = now;
      const message = document.querySelector('[data-testid="market-message"]');
      if (message && message.textContent.includes("Broker time set to")) {
        const done = performance.now();
        watch.disconnect();
        let gap = 0;
        for (let i = 1; i < steps.length; i += 1) gap = Math.max(gap, steps[i] - steps[i - 1]);
        const long = bench.long.map(([at, length]) => [Math.round(at - start), length]);
        resolve({ totalMs: done - start, longest: bench.longest, long, gap, sizes: bench.sizes, message: message.textContent });
      }
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    const start = performance.now();
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, zone);
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
})`;

/** Re-times every stored candle from the page's zone list; the bare figure sends the same transaction to the answering-only server. */
async function zoneChange(app, barePage) {
  const result = await app.evaluate(`${ZONE_CHANGE}("utc+0")`);
  const bareMs = await bareSend(barePage, result.sizes);
  await app.front();
  return [
    "zone change of every stored candle (US DST to GMT+0), one transaction, no driver attached",
    `  ${result.message.replace(/Dismiss$/, "")}: ${fmt(result.totalMs)} ms in all; its transactions (${result.sizes.map(([form, size]) => `${form} of ${fmt(size / 2 ** 20, 2)} MiB`).join(", ")}) sent to a server that only answers: ${fmt(bareMs)} ms`,
    `  longest block ${fmt(result.longest)} ms ${result.longest <= 200 ? "ok" : "MISS"} (target <= 200); longest wait between progress steps ${fmt(result.gap)} ms`,
    `  blocks over 200 ms (ms after the change + length): ${result.long.map(([at, length]) => `${at}+${length}`).join(" ") || "none"}`,
  ];
}

/** One import in the app's tab, started by handing it the file and timed inside the page. */
async function pageImport(tab, csv, expected) {
  await tab.evaluate(`window.__benchRun = window.__benchImport(${JSON.stringify(expected)}); 0`);
  await tab.chooseFiles('[data-testid="market-file"]', [csv]);
  const result = await tab.evaluate("window.__benchRun");
  if (process.env.FQ_LONG_TASKS) console.error("long tasks (start, length):", result.long.map(([at, d]) => `${Math.round(at)}+${d}`).join(" "));
  return { ...result, statements: 0, transactions: result.sizes.length };
}

/**
 * Sends bodies of the page's forms and sizes one after another, as the import
 * sends its commits: a text as a text, a Blob as a Blob. In ms, from each
 * request out to its answer read, making the bodies left out.
 */
async function bareSend(tab, sizes) {
  // In the tab in front, as the import ran.
  await tab.front();
  return tab.evaluate(`(async (sizes) => {
    let spent = 0;
    for (const [form, size] of sizes) {
      const text = "0".repeat(size);
      const body = form === "text" ? text : new Blob([text], { type: "application/json" });
      const started = performance.now();
      const response = await fetch("ipc/db_transaction", { method: "POST", headers: { "Content-Type": "application/json" }, body });
      await response.text();
      spent += performance.now() - started;
    }
    return spent;
  })(${JSON.stringify(sizes)})`);
}

// --- coverage --------------------------------------------------------------------------

const PART_SERIES_SQL =
  "SELECT c.symbol, c.timeframe, COUNT(*) AS count, MIN(c.ts) AS first, MAX(c.ts) AS last, (SELECT MAX(i.imported_at) FROM candle_imports i WHERE i.symbol = c.symbol AND i.timeframe = c.timeframe) AS last_import FROM candles c WHERE ($1 IS NULL OR c.symbol = $1) GROUP BY c.symbol, c.timeframe ORDER BY c.symbol";
const PART_GAPS_SQL =
  "SELECT prev, ts FROM ( SELECT ts, LAG(ts) OVER (ORDER BY ts) AS prev FROM candles WHERE symbol = $1 AND timeframe = $2 ) WHERE ts - prev > $3 ORDER BY ts";
const THRESHOLD = { M5: 4800, M15: 5400, M30: 6300, H1: 8100, H4: 18900, D1: 172800 };

async function select(page, query, values = []) {
  const answer = await invokeInPage(page, "plugin:sql|select", { db: DB, query, values });
  if (!answer.ok) throw new Error(JSON.stringify(answer.value));
  return answer.value;
}

/** The page's coverage read of a pair: from its first statement out to its last answer in. */
async function pageCoverage(page, symbol) {
  await invokeInPage(page, "plugin:sql|execute", {
    db: DB,
    query: "INSERT INTO settings (key, value) VALUES ('active_pair', $1) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    values: [symbol],
  });
  const times = [];
  const onFinished = (request) => {
    if (!request.url().includes("plugin%3Asql%7Cselect")) return;
    const body = JSON.parse(request.postData() ?? "{}");
    // The pair's series and their holes; not the other symbols' list, not the zone guess.
    const series = body.query.includes("syms(symbol) AS (SELECT $1)");
    const holes = body.query.includes("WITH RECURSIVE walk") && body.values[2] !== 126000;
    if (!series && !holes) return;
    const timing = request.timing();
    times.push([timing.startTime, timing.startTime + timing.responseEnd, series ? body : null]);
  };
  page.on("requestfinished", onFinished);
  await page.reload();
  await page.getByTestId("coverage-row").first().waitFor({ timeout: 0 });
  await page.waitForLoadState("networkidle");
  page.off("requestfinished", onFinished);
  const start = Math.min(...times.map((t) => t[0]));
  const end = Math.max(...times.map((t) => t[1]));
  return { ms: end - start, statements: times.length, series: times.find((t) => t[2])[2] };
}

async function partCoverage(page, symbol) {
  const start = performance.now();
  const rows = await select(page, PART_SERIES_SQL, [symbol]);
  await Promise.all(rows.map((row) => select(page, PART_GAPS_SQL, [row.symbol, row.timeframe, THRESHOLD[row.timeframe]])));
  return performance.now() - start;
}

async function planOf(page, query, values) {
  return (await select(page, `EXPLAIN QUERY PLAN ${query}`, values)).map((row) => row.detail);
}

// --- run -----------------------------------------------------------------------------------

const fmt = (n, digits = 0) => n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
const loadBefore = os.loadavg();
const accounts = await startAccountServer();
const serve = await startServe({ args: accounts.args });
const chromium = await launchChromium();
const floorDb = path.join(work, "floor.db");
const lines = [];
let bare;
let releaseDriver;
let storedChecksum = "";
try {
  // The driver signs in and opens the page, then lets go before anything is timed.
  const driver = await chromium.driver();
  driver.context.setDefaultTimeout(PAGE_WAIT_MS);
  await driver.page.goto(serve.url);
  await signUpAndEnter(driver.page, accounts, { email: "bench@example.com", name: "Bench Trader" });
  await driver.page.goto(`${serve.url}#/market-data`);
  await driver.page.getByRole("heading", { name: "Market Data" }).waitFor();
  await driver.release();
  const app = await chromium.tab(serve.url);
  await app.evaluate(OBSERVE);
  bare = await startBareServer("[]");
  const barePage = await chromium.open(bare.url);
  await app.front();

  lines.push("import of M5 exports, no driver attached (page: the file handed to the page to its candle_imports row; floor: the same file read and parsed, then the same statements and commits, in C)");
  lines.push("rows      | run       | page total | read+check | write    | C floor (of it parsing) | ratio (target <= 3) | longest block (<= 200) | max progress gap (<= 1000) | peak heap | commits | same bodies, same form, to a server that only answers");
  for (const [index, y] of years.entries()) {
    const symbol = SYMBOLS[index % SYMBOLS.length];
    const file = writeExport(work, `${symbol}_M5_${y}y.csv`, { seed: 100 + y, from: "2005-01-03", weeks: 52 * y, timeframe: "M5", metals: false });
    for (const run of ["first", "re-import"]) {
      const expected = run === "first" ? `Import ${fmt(file.count)} candles` : `Update ${fmt(file.count)} candles`;
      const result = await pageImport(app, file.csv, expected);
      const base = floor(floorDb, file.csv, symbol, "M5", { schema: true, expect: file.bin });
      const bareMs = await bareSend(barePage, result.sizes);
      await app.front();
      const ratio = result.totalMs / base.ms;
      lines.push(
        [
          fmt(file.count).padEnd(9),
          run.padEnd(9),
          `${fmt(result.totalMs)} ms`.padStart(10),
          `${fmt(result.readMs)} ms`.padStart(10),
          `${fmt(result.writeMs)} ms`.padStart(8),
          `${fmt(base.ms)} ms (${fmt(base.parseMs)} ms)`.padStart(23),
          `${fmt(ratio, 2)}× ${ratio <= 3 ? "ok" : "MISS"}`.padStart(19),
          `${fmt(result.longest)} ms ${result.longest <= 200 ? "ok" : "MISS"}`.padStart(22),
          `${fmt(result.gap)} ms ${result.gap <= 1000 ? "ok" : "MISS"}`.padStart(26),
          `${fmt(result.heap / 2 ** 20)} MiB`.padStart(9),
          `${fmt(result.transactions)} (floor ${fmt(base.statements / 10)})`.padStart(7),
          `${fmt(bareMs)} ms (${fmt(bareMs / base.ms, 2)}× the floor)`,
        ].join(" | "),
      );
      console.log(lines.at(-1));
    }
    // The page's candles against the floor's, whose reading of the file matched the generator's own values.
    if (y === Math.max(...years)) {
      const page = checksum(path.join(dataDir(serve.home), "fernquill.db"), symbol);
      storedChecksum = `${page} (${page === checksum(floorDb, symbol) ? "the same as" : "DIFFERENT FROM"} the floor's rows)`;
    }
  }
  if (process.argv.includes("--zone")) lines.push("", ...(await zoneChange(app, barePage)));
  app.close();
  barePage.close();

  if (process.argv.includes("--no-coverage")) throw Object.assign(new Error("done"), { done: true });
  // Fill the journal past 5M candles beside the imported series.
  const journal = path.join(dataDir(serve.home), "fernquill.db");
  const fills = [
    ["XAUUSD", "M15", 52 * 20],
    ["XAUUSD", "H1", 52 * 20],
    ["XAUUSD", "H4", 52 * 20],
    ["XAUUSD", "D1", 52 * 20],
    ["USDJPY", "M5", 52 * 20],
    ["AUDUSD", "M5", 52 * 20],
  ];
  for (const [i, [symbol, timeframe, weeks]] of fills.entries()) {
    const fill = writeExport(work, `${symbol}_${timeframe}.csv`, { from: "2005-01-03", weeks, timeframe, seed: 900 + i, metals: false });
    floor(journal, fill.csv, symbol, timeframe);
  }
  // The coverage is timed from the requests' own timing: the driver is attached again.
  const { page, release } = await chromium.driver();
  releaseDriver = release;
  const total = (await select(page, "SELECT COUNT(*) AS n FROM candles"))[0].n;
  lines.push("", `coverage of one pair on a journal of ${fmt(total)} candles (page: its statements, first out to last answer in)`);
  lines.push("pair   | its candles | page      | straightforward statements | ratio");
  for (const symbol of ["XAUUSD", "GBPUSD"]) {
    const own = (await select(page, "SELECT COUNT(*) AS n FROM candles WHERE symbol = $1", [symbol]))[0].n;
    // A pair this run imported nothing of has no coverage row to wait for.
    if (own === 0) continue;
    const ours = await pageCoverage(page, symbol);
    const part = await partCoverage(page, symbol);
    lines.push(`${symbol} | ${fmt(own).padStart(11)} | ${fmt(ours.ms).padStart(6)} ms | ${fmt(part).padStart(23)} ms | ${fmt(ours.ms / part, 2)}×`);
    console.log(lines.at(-1));
  }
  const body = (await pageCoverage(page, "XAUUSD")).series;
  lines.push("", "EXPLAIN QUERY PLAN, the page's series statement:", ...(await planOf(page, body.query, body.values)).map((s) => `  ${s}`));
  lines.push("EXPLAIN QUERY PLAN, the straightforward one:", ...(await planOf(page, PART_SERIES_SQL, ["XAUUSD"])).map((s) => `  ${s}`));
} catch (error) {
  if (!error.done) throw error;
} finally {
  await releaseDriver?.();
  await chromium.close();
  await serve.stop();
  await accounts.stop();
  await bare?.close();
  if (!process.argv.includes("--keep")) rmSync(work, { recursive: true, force: true });
}
const loadAfter = os.loadavg();
console.log(`\n${lines.join("\n")}`);
console.log(`\nstored candles of the largest import, SHA-256 of every row in key order: ${storedChecksum}`);
console.log(`\nload average (1, 5, 15 min): before ${loadBefore.map((l) => l.toFixed(2)).join(" ")}, after ${loadAfter.map((l) => l.toFixed(2)).join(" ")}; ${os.cpus().length} cores`);

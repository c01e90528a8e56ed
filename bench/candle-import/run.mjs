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
// statements and commits. Then the journal is filled to over 5M candles and
// the coverage of the active pair is timed inside the page (its statements,
// first out to last answer in) beside the straightforward statements.
//
//   scripts/with-keyring node bench/candle-import/run.mjs [--years 1,5,20] [--zone] [--no-coverage] [--keep]
// --zone also re-times every imported candle from the zone list (one transaction).
// --small: a fifth of a year of bars, a small journal for the coverage, and
//   the zone change (seconds, for CI).
//
// Two builds side by side, to tell whether a change keeps the 20-year import
// (first import and re-import) where it was on this noisy machine:
//   scripts/with-keyring node bench/candle-import/run.mjs --compare-build ../other/build [--rounds 5] [--years 20]
// A is this clone's build/, B the build folder given (its fernquill-serve,
// which carries its own interface). Rounds run A, B, A, B, ..., each import in
// a fresh host and journal; it prints every round, both medians and B / A.
//
// Needs the build (fernquill-serve, bench/fq_bench_candle_floor). The same
// 20-year import in the desktop window: bench/candle-import/window.mjs.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startAccountServer } from "../../e2e/support/account-server.mjs";
import { signUpAndEnter } from "../../e2e/support/sign-up.mjs";
import { PAGE_WAIT_MS, STARTUP_TIMEOUT_MS } from "../../e2e/support/startup.mjs";
import { dataDir, serveBinary, startServe } from "../../e2e/support/serve.mjs";
import { startBareServer } from "../bare-server.mjs";
import { launchChromium } from "../driverless.mjs";
import { JOURNAL_HEADER, journalIdOf } from "../journal.mjs";
import { median } from "../page-bench.mjs";
import { floor, writeExport } from "./files.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const small = process.argv.includes("--small");
const compareBuild = arg("--compare-build", null);
const years = arg("--years", small ? "0.2" : compareBuild ? "20" : "1,5,20").split(",").map(Number);
const compareRounds = Number(arg("--rounds", small ? 1 : 5));
const withZone = small || process.argv.includes("--zone");
const withCoverage = !process.argv.includes("--no-coverage");
// The coverage's journal: six more series beside the imports, 20 years each (past 5M candles in all).
const fillWeeks = small ? 10 : 52 * 20;
const SYMBOLS = ["XAUUSD", "EURUSD", "GBPUSD"];
const DB = "sqlite:fernquill.db";
const work = mkdtempSync(path.join(os.tmpdir(), "fq-candle-bench-"));

/** SHA-256 of every stored row of the pair's M5 series, in key order, read straight from a journal file. */
function checksum(journal, symbol) {
  const query = `SELECT ts, open, high, low, close, tick_volume FROM candles WHERE symbol = '${symbol}' AND timeframe = 'M5' ORDER BY ts`;
  const rows = execFileSync("sqlite3", ["-readonly", journal, query], { maxBuffer: 1 << 30 });
  return createHash("sha256").update(rows).digest("hex");
}

/** The export of `y` years of M5 bars of the `index`-th symbol, as a terminal writes it. */
function exportOf(index, y) {
  const symbol = SYMBOLS[index % SYMBOLS.length];
  const file = writeExport(work, `${symbol}_M5_${y}y.csv`, { seed: 100 + y, from: "2005-01-03", weeks: 52 * y, timeframe: "M5", metals: false });
  return { symbol, ...file };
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

/**
 * A command called from inside the page of `tab` as the interface calls it:
 * made for the journal as it is now (taken from `journal_id`). Its answer, or
 * an error with the refusal.
 */
function command(tab, name, args) {
  return tab.evaluate(`(async ([name, args, header]) => {
    const post = (name, body, headers = {}) =>
      fetch("ipc/" + encodeURIComponent(name), { method: "POST", headers: { "Content-Type": "application/json", ...headers }, body: JSON.stringify(body) });
    const journal = (${journalIdOf})(await (await post("journal_id", {})).json());
    const response = await post(name, args, { [header]: journal });
    const text = await response.text();
    if (!response.ok) throw new Error(name + " was refused: " + text);
    return text ? JSON.parse(text) : null;
  })(${JSON.stringify([name, args, JOURNAL_HEADER])})`);
}

/** The driver signs up on a fresh host and opens the market data page, then lets go: the page's tab, with the observer in it. */
async function openMarketPage(chromium, serve, accounts, email) {
  const driver = await chromium.driver();
  driver.context.setDefaultTimeout(PAGE_WAIT_MS);
  await driver.page.goto(serve.url);
  await signUpAndEnter(driver.page, accounts, { email, name: "Bench Trader" });
  await driver.page.goto(`${serve.url}#/market-data`);
  await driver.page.getByRole("heading", { name: "Market Data" }).waitFor();
  await driver.release();
  const app = await chromium.tab(serve.url);
  await app.evaluate(OBSERVE);
  return app;
}

// --- coverage --------------------------------------------------------------------------

const PART_SERIES_SQL =
  "SELECT c.symbol, c.timeframe, COUNT(*) AS count, MIN(c.ts) AS first, MAX(c.ts) AS last, (SELECT MAX(i.imported_at) FROM candle_imports i WHERE i.symbol = c.symbol AND i.timeframe = c.timeframe) AS last_import FROM candles c WHERE ($1 IS NULL OR c.symbol = $1) GROUP BY c.symbol, c.timeframe ORDER BY c.symbol";
const PART_GAPS_SQL =
  "SELECT prev, ts FROM ( SELECT ts, LAG(ts) OVER (ORDER BY ts) AS prev FROM candles WHERE symbol = $1 AND timeframe = $2 ) WHERE ts - prev > $3 ORDER BY ts";
const THRESHOLD = { M5: 4800, M15: 5400, M30: 6300, H1: 8100, H4: 18900, D1: 172800 };

const select = (tab, query, values = []) => command(tab, "plugin:sql|select", { db: DB, query, values });

// Runs in the coverage page's document before its own scripts: notes the
// selects of the pair's coverage (its series and their holes; not the other
// symbols' list, not the zone guess) as they go out, in the order of the
// page's select requests, whose times the browser's resource entries hold.
const COVERAGE_WATCH = `(() => {
  performance.setResourceTimingBufferSize(100000);
  const watch = (window.__coverage = { selects: 0, ours: [], series: null, pending: 0, settled: 0 });
  const send = window.fetch;
  window.fetch = function (input, init) {
    if (!String(input).includes("plugin%3Asql%7Cselect")) return send.apply(this, arguments);
    const index = watch.selects++;
    const body = typeof init?.body === "string" ? init.body : "";
    if (body.includes("syms(symbol) AS (SELECT $1)") || body.includes("WITH RECURSIVE walk")) {
      const asked = JSON.parse(body);
      const series = asked.query.includes("syms(symbol) AS (SELECT $1)");
      if (series || asked.values[2] !== 126000) {
        watch.ours.push(index);
        if (series) watch.series = asked;
      }
    }
    watch.pending += 1;
    const done = () => ((watch.pending -= 1), (watch.settled = performance.now()));
    const answer = send.apply(this, arguments);
    answer.then(done, done);
    return answer;
  };
})()`;

// Read back once the page is quiet: from its first statement out to its last answer in.
const COVERAGE_READ = `(() => {
  const watch = window.__coverage;
  const selects = performance
    .getEntriesByType("resource")
    .filter((entry) => entry.name.includes("plugin%3Asql%7Cselect"))
    .sort((a, b) => a.startTime - b.startTime);
  const ours = watch.ours.map((index) => selects[index]);
  if (ours.length === 0 || ours.some((entry) => !entry)) return null;
  const start = Math.min(...ours.map((entry) => entry.startTime));
  const end = Math.max(...ours.map((entry) => entry.responseEnd));
  return { ms: end - start, statements: ours.length, series: watch.series };
})()`;

/** The page's coverage read of a pair, timed in the page as it loads again with that pair active. */
async function pageCoverage(tab, symbol) {
  await command(tab, "plugin:sql|execute", {
    db: DB,
    query: "INSERT INTO settings (key, value) VALUES ('active_pair', $1) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    values: [symbol],
  });
  const { identifier } = await tab.send("Page.addScriptToEvaluateOnNewDocument", { source: COVERAGE_WATCH });
  try {
    await tab.send("Page.reload");
    const until = Date.now() + STARTUP_TIMEOUT_MS;
    // Shown, and no select answered or asked for half a second.
    const quiet = `(() => {
      const watch = window.__coverage;
      return !!document.querySelector('[data-testid="coverage-row"]') && watch.pending === 0 && performance.now() - watch.settled > 500;
    })()`;
    while (!(await tab.evaluate(quiet).catch(() => false))) {
      if (Date.now() > until) throw new Error("the coverage of the pair was not shown");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const read = await tab.evaluate(COVERAGE_READ);
    if (!read) throw new Error("the page's coverage statements have no timing");
    return read;
  } finally {
    await tab.send("Page.removeScriptToEvaluateOnNewDocument", { identifier });
  }
}

/** The straightforward statements of the same coverage, from the same page, timed in it. */
function partCoverage(tab, symbol) {
  return tab.evaluate(`(async ([symbol, seriesSql, gapsSql, threshold, header]) => {
    const post = (name, body, headers = {}) =>
      fetch("ipc/" + encodeURIComponent(name), { method: "POST", headers: { "Content-Type": "application/json", ...headers }, body: JSON.stringify(body) });
    const journal = (${journalIdOf})(await (await post("journal_id", {})).json());
    const select = async (query, values) => {
      const response = await post("plugin:sql|select", { db: ${JSON.stringify(DB)}, query, values }, { [header]: journal });
      const text = await response.text();
      if (!response.ok) throw new Error("plugin:sql|select was refused: " + text);
      return JSON.parse(text);
    };
    const start = performance.now();
    const rows = await select(seriesSql, [symbol]);
    await Promise.all(rows.map((row) => select(gapsSql, [row.symbol, row.timeframe, threshold[row.timeframe]])));
    return performance.now() - start;
  })(${JSON.stringify([symbol, PART_SERIES_SQL, PART_GAPS_SQL, THRESHOLD, JOURNAL_HEADER])})`);
}

async function planOf(tab, query, values) {
  return (await select(tab, `EXPLAIN QUERY PLAN ${query}`, values)).map((row) => row.detail);
}

/** The journal of `serve` filled past 5M candles beside the imported series, then the coverage of one pair timed. */
async function coverage(chromium, serve) {
  const lines = [];
  const journal = path.join(dataDir(serve.home), "fernquill.db");
  const fills = ["M15", "H1", "H4", "D1"].map((timeframe) => ["XAUUSD", timeframe]).concat([["USDJPY", "M5"], ["AUDUSD", "M5"]]);
  for (const [i, [symbol, timeframe]] of fills.entries()) {
    const fill = writeExport(work, `${symbol}_${timeframe}.csv`, { from: "2005-01-03", weeks: fillWeeks, timeframe, seed: 900 + i, metals: false });
    floor(journal, fill.csv, symbol, timeframe);
  }
  const tab = await chromium.tab(serve.url);
  try {
    await tab.send("Page.enable");
    const total = (await select(tab, "SELECT COUNT(*) AS n FROM candles"))[0].n;
    lines.push("", `coverage of one pair on a journal of ${fmt(total)} candles (page: its statements, first out to last answer in, no driver attached)`);
    lines.push("pair   | its candles | page      | straightforward statements | ratio");
    for (const symbol of ["XAUUSD", "GBPUSD"]) {
      const own = (await select(tab, "SELECT COUNT(*) AS n FROM candles WHERE symbol = $1", [symbol]))[0].n;
      // A pair this run imported nothing of has no coverage row to wait for.
      if (own === 0) continue;
      const ours = await pageCoverage(tab, symbol);
      const part = await partCoverage(tab, symbol);
      lines.push(`${symbol} | ${fmt(own).padStart(11)} | ${fmt(ours.ms).padStart(6)} ms | ${fmt(part).padStart(23)} ms | ${fmt(ours.ms / part, 2)}×`);
      console.log(lines.at(-1));
    }
    const body = (await pageCoverage(tab, "XAUUSD")).series;
    lines.push("", "EXPLAIN QUERY PLAN, the page's series statement:", ...(await planOf(tab, body.query, body.values)).map((s) => `  ${s}`));
    lines.push("EXPLAIN QUERY PLAN, the straightforward one:", ...(await planOf(tab, PART_SERIES_SQL, ["XAUUSD"])).map((s) => `  ${s}`));
  } finally {
    tab.close();
  }
  return lines;
}

// --- run -----------------------------------------------------------------------------------

const fmt = (n, digits = 0) => n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });

/** Every import beside its floor and the answering-only server, then the zone change and the coverage. */
async function benchmark(chromium, accounts) {
  const serve = await startServe({ args: accounts.args });
  const floorDb = path.join(work, "floor.db");
  const lines = [];
  let bare;
  let storedChecksum = "";
  try {
    const app = await openMarketPage(chromium, serve, accounts, "bench@example.com");
    bare = await startBareServer("[]");
    const barePage = await chromium.open(bare.url);
    await app.front();

    lines.push("import of M5 exports, no driver attached (page: the file handed to the page to its candle_imports row; floor: the same file read and parsed, then the same statements and commits, in C)");
    lines.push("rows      | run       | page total | read+check | write    | C floor (of it parsing) | ratio (target <= 3) | longest block (<= 200) | max progress gap (<= 1000) | peak heap | commits | same bodies, same form, to a server that only answers");
    for (const [index, y] of years.entries()) {
      const file = exportOf(index, y);
      for (const run of ["first", "re-import"]) {
        const expected = run === "first" ? `Import ${fmt(file.count)} candles` : `Update ${fmt(file.count)} candles`;
        const result = await pageImport(app, file.csv, expected);
        const base = floor(floorDb, file.csv, file.symbol, "M5", { schema: true, expect: file.bin });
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
        const page = checksum(path.join(dataDir(serve.home), "fernquill.db"), file.symbol);
        storedChecksum = `${page} (${page === checksum(floorDb, file.symbol) ? "the same as" : "DIFFERENT FROM"} the floor's rows)`;
      }
    }
    if (withZone) lines.push("", ...(await zoneChange(app, barePage)));
    app.close();
    barePage.close();
    if (withCoverage) lines.push(...(await coverage(chromium, serve)));
  } finally {
    await serve.stop();
    await bare?.close();
  }
  lines.push("", `stored candles of the largest import, SHA-256 of every row in key order: ${storedChecksum}`);
  return lines;
}

/**
 * The same import, first and again, on this build (A) and the one in `folder`
 * (B), taken in turn A, B, A, B, ...: each import in a fresh host and journal.
 */
async function compare(chromium, accounts, folder) {
  const builds = [
    { name: "A", binary: serveBinary, times: { first: [], again: [] } },
    { name: "B", binary: path.join(path.resolve(folder), "fernquill-serve"), times: { first: [], again: [] } },
  ];
  for (const build of builds) if (!existsSync(build.binary)) throw new Error(`no ${build.binary}: --compare-build takes a build folder`);
  if (years.length !== 1) throw new Error("--compare-build times one export: give one --years");
  const file = exportOf(1, years[0]);
  const lines = [
    `${years[0].toLocaleString("en-US")}-year M5 import (${fmt(file.count)} rows), first and re-import, timed in the page with no driver attached; each in a fresh host and journal, ${compareRounds} rounds taken A, B, A, B`,
    ...builds.map((build) => `  ${build.name}: ${build.binary}`),
  ];
  console.log(lines.join("\n"));
  let runs = 0;
  for (let round = 0; round < compareRounds; round += 1) {
    for (const build of builds) {
      // A keyring of its own too: a host never finds the session of the one before.
      const serve = await startServe({ args: accounts.args, binary: build.binary, keyring: true });
      try {
        const app = await openMarketPage(chromium, serve, accounts, `compare-${(runs += 1)}@example.com`);
        const first = await pageImport(app, file.csv, `Import ${fmt(file.count)} candles`);
        const again = await pageImport(app, file.csv, `Update ${fmt(file.count)} candles`);
        app.close();
        build.times.first.push(first.totalMs);
        build.times.again.push(again.totalMs);
        lines.push(`  round ${round + 1} ${build.name}: first ${fmt(first.totalMs)} ms, re-import ${fmt(again.totalMs)} ms · load ${os.loadavg()[0].toFixed(2)}`);
        console.log(lines.at(-1));
      } finally {
        await serve.stop();
      }
    }
  }
  const [a, b] = builds;
  for (const [key, what] of [["first", "first import"], ["again", "re-import"]]) {
    const ma = median(a.times[key]);
    const mb = median(b.times[key]);
    // The spread of each side tells how far this machine's noise reaches.
    const range = (times) => `${fmt(Math.min(...times))}–${fmt(Math.max(...times))}`;
    lines.push(`${what}: median A ${fmt(ma)} ms (${range(a.times[key])}), B ${fmt(mb)} ms (${range(b.times[key])}), B / A ${fmt(mb / ma, 3)}`);
  }
  return lines;
}

const loadBefore = os.loadavg();
const accounts = await startAccountServer();
const chromium = await launchChromium();
let lines;
try {
  lines = compareBuild ? await compare(chromium, accounts, compareBuild) : await benchmark(chromium, accounts);
} finally {
  await chromium.close();
  await accounts.stop();
  if (!process.argv.includes("--keep")) rmSync(work, { recursive: true, force: true });
}
const loadAfter = os.loadavg();
console.log(`\n${lines.join("\n")}`);
console.log(`\nload average (1, 5, 15 min): before ${loadBefore.map((l) => l.toFixed(2)).join(" ")}, after ${loadAfter.map((l) => l.toFixed(2)).join(" ")}; ${os.cpus().length} cores`);

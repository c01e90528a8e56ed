#!/usr/bin/env node
// Candle import benchmark. Seeded MT5 exports (UTF-16LE, tab, CRLF) of M5 bars
// for 1, 5 and 20 years are dropped on the market data page of fernquill-serve
// in Chromium and imported, then imported again; beside each, in the same run,
// the C floor stores the same rows with the same statements and commits.
// Then the journal is filled to over 5M candles and the coverage of the active
// pair is timed beside the straightforward statements (a symbol test that
// defeats the key, a window over every candle).
//
//   node bench/candle-import/run.mjs [--years 1,5,20] [--keep]
// Needs the build (fernquill-serve, bench/fq_bench_candle_floor) and, like the
// browser tests, a keyring: scripts/with-keyring node bench/candle-import/run.mjs
import { execFileSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startAccountServer } from "../../e2e/support/account-server.mjs";
import { launchBrowser } from "../../e2e/support/browser.mjs";
import { barTimes, mt5Rows, seededRandom } from "../../e2e/support/mt5-files.mjs";
import { dataDir, invokeInPage, openApp, startServe } from "../../e2e/support/serve.mjs";
import { startBareServer } from "../bare-server.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const floorBinary = path.join(root, "build", "bench", "fq_bench_candle_floor");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const years = arg("--years", "1,5,20").split(",").map(Number);
const SYMBOLS = ["XAUUSD", "EURUSD", "GBPUSD"];
const DB = "sqlite:fernquill.db";
const work = mkdtempSync(path.join(os.tmpdir(), "fq-candle-bench-"));

// --- files -----------------------------------------------------------------------

const HOUR = 3_600_000;
const nyFormat = new Intl.DateTimeFormat("en-US", {
  timeZone: "America/New_York",
  hourCycle: "h23",
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
});
const offsets = new Map();
function nyOffset(ms) {
  const hour = Math.floor(ms / HOUR);
  let offset = offsets.get(hour);
  if (offset === undefined) {
    const [, mo, d, y, h, mi] = /^(\d+)\/(\d+)\/(\d+), (\d+):(\d+)$/.exec(nyFormat.format(hour * HOUR)).map(Number);
    offset = (Date.UTC(y, mo - 1, d, h, mi) - hour * HOUR) / 60_000;
    offsets.set(hour, offset);
  }
  return offset;
}
/** UTC seconds of a broker wall clock on New York time plus 7 hours. */
function usBrokerToUtc(wall) {
  const ny = wall - 7 * HOUR;
  const guess = ny - nyOffset(ny) * 60_000;
  return Math.round((ny - nyOffset(guess) * 60_000) / 1000);
}

/** Writes the MT5 export and the floor's rows (six doubles each) of the same bars. */
function writeExport(name, options) {
  const csv = path.join(work, name);
  const bin = path.join(work, `${name}.bin`);
  const out = openSync(csv, "w");
  const rowsOut = openSync(bin, "w");
  writeSync(out, Buffer.from("\uFEFF<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n", "utf16le"));
  let lines = [];
  let values = [];
  let count = 0;
  const times = barTimes(options);
  const flush = () => {
    writeSync(out, Buffer.from(lines.join(""), "utf16le"));
    writeSync(rowsOut, Buffer.from(Float64Array.from(values).buffer));
    lines = [];
    values = [];
  };
  for (const row of mt5Rows(options)) {
    const wall = times.next().value;
    const cells = row.split("\t");
    values.push(usBrokerToUtc(wall), +cells[2], +cells[3], +cells[4], +cells[5], +cells[6]);
    lines.push(row, "\r\n");
    count += 1;
    if (lines.length >= 100_000) flush();
  }
  flush();
  closeSync(out);
  closeSync(rowsOut);
  return { csv, bin, count };
}

/** Rows for the floor only, to fill the journal. */
function writeRows(name, { from, weeks, timeframe, seed }) {
  const bin = path.join(work, name);
  const out = openSync(bin, "w");
  const random = seededRandom(seed);
  let price = 1.1;
  let values = [];
  let count = 0;
  for (const wall of barTimes({ from, weeks, timeframe })) {
    const open = price;
    price = Math.max(0.0001, open + (random() - 0.5) * 0.001);
    values.push(usBrokerToUtc(wall), open, Math.max(open, price) + 0.0002, Math.min(open, price) - 0.0002, price, 100);
    count += 1;
    if (values.length >= 600_000) {
      writeSync(out, Buffer.from(Float64Array.from(values).buffer));
      values = [];
    }
  }
  writeSync(out, Buffer.from(Float64Array.from(values).buffer));
  closeSync(out);
  return { bin, count };
}

function floor(db, bin, symbol, timeframe, schema) {
  const out = execFileSync(floorBinary, [db, bin, symbol, timeframe, ...(schema ? ["--schema"] : [])], { encoding: "utf8" });
  const [ms, statements] = out.trim().split(" ").map(Number);
  return { ms, statements };
}

// --- the page ------------------------------------------------------------------------

const INIT = `(() => {
  window.__bench = { longest: 0, progress: [], long: [] };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.__bench.longest = Math.max(window.__bench.longest, entry.duration);
      if (entry.duration > 200) window.__bench.long.push([Math.round(entry.startTime), Math.round(entry.duration)]);
    }
  }).observe({ type: "longtask" });
  let last = "";
  new MutationObserver(() => {
    const button = document.querySelector('[data-testid="import-candles"]');
    const text = button ? button.textContent : "";
    if (text !== last && text.includes("%")) window.__bench.progress.push(performance.now());
    last = text;
  }).observe(document, { subtree: true, childList: true, characterData: true });
})()`;

async function signUp(page, accounts) {
  const email = "bench@example.com";
  await page.getByRole("heading", { name: "Welcome back" }).waitFor();
  await invokeInPage(page, "plugin:sql|execute", {
    db: DB,
    query: "INSERT INTO settings (key, value) VALUES ('onboarding_done', 'true') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    values: [],
  });
  await page.getByRole("button", { name: "Create an account" }).click();
  await page.getByLabel("Full name").fill("Bench Trader");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill("goldbug2026");
  await page.getByRole("checkbox").check({ force: true });
  await page.getByRole("button", { name: "Create Account" }).click();
  await page.getByLabel("Digit 1").fill(await accounts.nextCode(email));
  await page.getByRole("navigation").getByRole("link", { name: "Dashboard" }).waitFor();
}

async function pageImport(page, cdp, csv, expected) {
  await page.evaluate(() => {
    window.__bench.longest = 0;
    window.__bench.progress = [];
    window.__bench.long = [];
  });
  const mark = () => page.evaluate(() => Math.round(performance.now()));
  let heap = 0;
  let statements = 0;
  let transactions = 0;
  const sizes = [];
  const onRequest = (request) => {
    if (!request.url().includes("/ipc/db_transaction")) return;
    transactions += 1;
    const body = request.postData();
    sizes.push(body.length);
    statements += JSON.parse(body).statements.length;
  };
  page.on("request", onRequest);
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const { metrics } = await cdp.send("Performance.getMetrics");
      heap = Math.max(heap, metrics.find((m) => m.name === "JSHeapUsedSize").value);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  if (process.env.FQ_PROFILE) await cdp.send("Profiler.enable"), await cdp.send("Profiler.start");
  const start = performance.now();
  const pageStart = await mark();
  await page.getByTestId("market-file").setInputFiles(csv);
  const button = page.getByRole("dialog").getByTestId("import-candles");
  await button.filter({ hasText: expected }).waitFor({ timeout: 0 });
  await page.waitForFunction(() => !document.querySelector('[data-testid="import-candles"]').disabled, null, { timeout: 0 });
  const ready = performance.now();
  const pageReady = await mark();
  await button.click();
  await page.getByTestId("market-message").filter({ hasText: "Imported" }).waitFor({ timeout: 0 });
  const done = performance.now();
  if (process.env.FQ_PROFILE) {
    const { profile } = await cdp.send("Profiler.stop");
    const self = new Map();
    const byId = new Map(profile.nodes.map((node) => [node.id, node]));
    const dt = profile.timeDeltas;
    profile.samples.forEach((id, i) => {
      const node = byId.get(id);
      const key = `${node.callFrame.functionName || "(anonymous)"} ${node.callFrame.url.split("/").pop()}:${node.callFrame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
    });
    console.error([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v.toFixed(0).padStart(6)} ms ${k}`).join("\n"));
  }
  sampling = false;
  await sampler;
  page.off("request", onRequest);
  const { longest, progress, long } = await page.evaluate(() => window.__bench);
  if (process.env.FQ_LONG_TASKS)
    console.error(`long tasks (ms after the drop, length), click at ${pageReady - pageStart}:`, long.map(([at, d]) => `${at - pageStart}+${d}`).join(" "));
  let gap = 0;
  for (let i = 1; i < progress.length; i += 1) gap = Math.max(gap, progress[i] - progress[i - 1]);
  await page.getByTestId("market-message").getByRole("button").click();
  return { readMs: ready - start, writeMs: done - ready, totalMs: done - start, heap, longest, gap, statements, transactions, sizes };
}

/** Sends bodies of the given sizes one after another, as the import sends its commits; in ms. */
async function bareSend(page, sizes) {
  // In the tab in front, as the import ran: the browser slows background tabs.
  await page.bringToFront();
  return page.evaluate(async (sizes) => {
    const started = performance.now();
    for (const size of sizes) {
      const response = await fetch("ipc/db_transaction", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: "0".repeat(size),
      });
      await response.text();
    }
    return performance.now() - started;
  }, sizes);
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
const browser = await launchBrowser();
const floorDb = path.join(work, "floor.db");
const lines = [];
let bare;
try {
  const { page } = await openApp(browser, serve);
  await page.addInitScript(INIT);
  await signUp(page, accounts);
  await page.goto(`${page.url().split("#")[0]}#/market-data`);
  await page.getByRole("heading", { name: "Market Data" }).waitFor();
  await page.evaluate(INIT);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");

  lines.push("import of M5 exports (page: drop to candle_imports row; floor: same statements and commits in C)");
  bare = await startBareServer("[]");
  const barePage = await page.context().newPage();
  await barePage.goto(bare.url);
  // A page in front of the app would leave the app a background tab, whose timers the browser slows.
  await page.bringToFront();
  lines.push("rows      | run      | page total | read+check | write    | C floor  | ratio | longest block | max progress gap | peak heap | statements / commits | same bodies to a server that only answers");
  for (const [index, y] of years.entries()) {
    const symbol = SYMBOLS[index % SYMBOLS.length];
    const file = writeExport(`${symbol}_M5_${y}y.csv`, { seed: 100 + y, from: "2005-01-03", weeks: 52 * y, timeframe: "M5", metals: false });
    for (const run of ["first", "re-import"]) {
      const expected = run === "first" ? `Import ${fmt(file.count)} candles` : `Update ${fmt(file.count)} candles`;
      const result = await pageImport(page, cdp, file.csv, expected);
      const base = floor(floorDb, file.bin, symbol, "M5", true);
      const bareMs = await bareSend(barePage, result.sizes);
      await page.bringToFront();
      lines.push(
        [
          fmt(file.count).padEnd(9),
          run.padEnd(8),
          `${fmt(result.totalMs)} ms`.padStart(10),
          `${fmt(result.readMs)} ms`.padStart(10),
          `${fmt(result.writeMs)} ms`.padStart(8),
          `${fmt(base.ms)} ms`.padStart(8),
          `${fmt(result.totalMs / base.ms, 2)}×`.padStart(5),
          `${fmt(result.longest)} ms`.padStart(13),
          `${fmt(result.gap)} ms`.padStart(16),
          `${fmt(result.heap / 2 ** 20)} MiB`.padStart(9),
          `${fmt(result.statements)} / ${fmt(result.transactions)} (floor ${fmt(base.statements)})`,
          `${fmt(bareMs)} ms (${fmt(bareMs / base.ms, 2)}× the floor)`,
        ].join(" | "),
      );
      console.log(lines.at(-1));
    }
  }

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
    const rows = writeRows(`${symbol}_${timeframe}.bin`, { from: "2005-01-03", weeks, timeframe, seed: 900 + i });
    floor(journal, rows.bin, symbol, timeframe, false);
  }
  const total = (await select(page, "SELECT COUNT(*) AS n FROM candles"))[0].n;
  lines.push("", `coverage of one pair on a journal of ${fmt(total)} candles (page: its statements, first out to last answer in)`);
  lines.push("pair   | its candles | page      | straightforward statements | ratio");
  for (const symbol of ["XAUUSD", "GBPUSD"]) {
    const own = (await select(page, "SELECT COUNT(*) AS n FROM candles WHERE symbol = $1", [symbol]))[0].n;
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
  await browser.close();
  await serve.stop();
  await accounts.stop();
  await bare?.close();
  if (!process.argv.includes("--keep")) rmSync(work, { recursive: true, force: true });
}
const loadAfter = os.loadavg();
console.log(`\n${lines.join("\n")}`);
console.log(`\nload average (1, 5, 15 min): before ${loadBefore.map((l) => l.toFixed(2)).join(" ")}, after ${loadAfter.map((l) => l.toFixed(2)).join(" ")}; ${os.cpus().length} cores`);

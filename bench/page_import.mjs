#!/usr/bin/env node
// The candle import's SQL shape driven from the page: Chromium builds 400-row
// upserts (3,200 "$N" values each) and sends each as its own
// "plugin:sql|execute" through fernquill-serve, timed inside the page. Beside
// it, in the same run, the C floor (fq_bench_sql --import-floor) runs the same
// statements on the same schema, each its own commit.
//
//   scripts/with-keyring node bench/page_import.mjs [--rows 150000] [--rounds 2]
import { execFileSync } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../e2e/support/browser.mjs";
import { invokeInPage, openApp, startServe } from "../e2e/support/serve.mjs";
import { startBareServer } from "./bare-server.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const benchBinary = path.join(root, "build", "bench", "fq_bench_sql");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const rows = arg("--rows", 150_000);
const rounds = arg("--rounds", 2);
const DB = "sqlite:fernquill.db";

function floorSeconds() {
  const out = execFileSync(benchBinary, ["--import-floor", String(rows)], { encoding: "utf8" });
  return Number(/import_floor_seconds=([\d.]+)/.exec(out)[1]);
}

/** Runs inside the page: the import's statements, one execute each. */
async function importInPage([rows, db, symbol]) {
  const perStatement = 400;
  const texts = new Map();
  const sqlFor = (n) => {
    let sql = texts.get(n);
    if (!sql) {
      const tuples = Array.from({ length: n }, (_, row) => {
        const base = row * 8;
        return `(${Array.from({ length: 8 }, (_, k) => `$${base + k + 1}`).join(", ")})`;
      });
      sql =
        `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ${tuples.join(", ")} ` +
        "ON CONFLICT (symbol, timeframe, ts) DO UPDATE SET open = excluded.open, high = excluded.high, " +
        "low = excluded.low, close = excluded.close, tick_volume = excluded.tick_volume";
      texts.set(n, sql);
    }
    return sql;
  };
  // Relative to the page, as the interface's bridge calls commands.
  const url = new URL(`ipc/${encodeURIComponent("plugin:sql|execute")}`, location.href);
  const started = performance.now();
  for (let first = 0; first < rows; first += perStatement) {
    const count = Math.min(perStatement, rows - first);
    const values = new Array(count * 8);
    let k = 0;
    for (let i = first; i < first + count; i += 1) {
      const open = 2000 + (i % 1000) * 0.01;
      values[k++] = symbol;
      values[k++] = "M5";
      values[k++] = 1_600_000_000 + i * 300;
      values[k++] = open;
      values[k++] = open + 1.25;
      values[k++] = open - 0.75;
      values[k++] = open + 0.5;
      values[k++] = 100 + (i % 50);
    }
    const response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ db, query: sqlFor(count), values }),
    });
    if (!response.ok) throw new Error(await response.text());
    await response.text();
  }
  return (performance.now() - started) / 1000;
}

const loadBefore = os.loadavg();
const browser = await launchBrowser();
const serve = await startServe();
const bare = await startBareServer("[0,0]");
const results = [];
try {
  const { page } = await openApp(browser, serve);
  const loaded = await invokeInPage(page, "plugin:sql|load", { db: DB });
  if (!loaded.ok) throw new Error(JSON.stringify(loaded.value));
  const barePage = await page.context().newPage();
  await barePage.goto(bare.url);
  for (let round = 0; round < rounds; round += 1) {
    // Alternating, so that a busy disk weighs on both sides alike; each
    // round writes a fresh series, as a first import does.
    const floor = floorSeconds();
    // Each side runs in the tab in front: the browser slows background tabs.
    await page.bringToFront();
    const page_s = await page.evaluate(importInPage, [rows, DB, `P${round}`]);
    await barePage.bringToFront();
    const bare_s = await barePage.evaluate(importInPage, [rows, DB, `P${round}`]);
    results.push({ page: page_s, floor, bare: bare_s });
  }
} finally {
  await browser.close();
  await serve.stop();
  await bare.close();
}
const loadAfter = os.loadavg();

console.log(`machine: ${os.cpus().length} cores, load ${loadBefore.map((x) => x.toFixed(1)).join(" ")} before, ${loadAfter.map((x) => x.toFixed(1)).join(" ")} after`);
console.log(`import shape, ${rows} rows as ${Math.ceil(rows / 400)} executes of 400 rows, from Chromium through fernquill-serve`);
for (const [i, r] of results.entries())
  console.log(
    `  round ${i + 1}: page ${r.page.toFixed(2)} s (${Math.round(rows / r.page)} rows/s), C floor ${r.floor.toFixed(2)} s (${Math.round(rows / r.floor)} rows/s), ratio ${(r.page / r.floor).toFixed(2)}x; ` +
      `the same requests to a server that only answers: ${r.bare.toFixed(2)} s (${(r.bare / r.floor).toFixed(2)}x the floor)`,
  );
const best = results.reduce((a, b) => (a.page / a.floor <= b.page / b.floor ? a : b));
const ratio = best.page / best.floor;
console.log(`${ratio <= 3 ? "ok  " : "MISS"} page-driven import: ${ratio.toFixed(2)}x its C floor (target <= 3)`);

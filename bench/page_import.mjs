#!/usr/bin/env node
// The candle import's SQL shape driven from the page: Chromium builds 400-row
// upserts (3,200 "$N" values each) and sends each as its own
// "plugin:sql|execute" through fernquill-serve, timed inside the page with no
// test driver attached (the page is opened and run through a raw DevTools
// connection that enables no domain, so nothing copies the request bodies).
// Beside it, in the same run: the same requests from a page of a server that
// only answers (target: the page within 1.3x of it), and the C floor
// (fq_bench_sql --import-floor) running the same statements on the same
// schema, each its own commit.
//
//   scripts/with-keyring node bench/page_import.mjs [--small] [--rows 150000] [--rounds 2]
// --small: 4,000 rows, one round (seconds, for CI).
// Needs the build (fernquill-serve, bench/fq_bench_sql).
import { execFileSync } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startServe } from "../e2e/support/serve.mjs";
import { startBareServer } from "./bare-server.mjs";
import { JOURNAL_HEADER, journalIdOf } from "./journal.mjs";
import { launchPipeBrowser } from "./page-bench.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const benchBinary = path.join(root, "build", "bench", "fq_bench_sql");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const small = process.argv.includes("--small");
const rows = arg("--rows", small ? 4_000 : 150_000);
const rounds = arg("--rounds", small ? 1 : 2);
const DB = "sqlite:fernquill.db";

function floorSeconds() {
  const out = execFileSync(benchBinary, ["--import-floor", String(rows)], { encoding: "utf8" });
  return Number(/import_floor_seconds=([\d.]+)/.exec(out)[1]);
}

/** Runs inside the page: the import's statements, one execute each, made for the journal the page opened. */
async function importInPage([rows, db, symbol, journal, journalHeader]) {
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
      headers: { "Content-Type": "application/json", [journalHeader]: journal },
      body: JSON.stringify({ db, query: sqlFor(count), values }),
    });
    if (!response.ok) throw new Error(await response.text());
    await response.text();
  }
  return (performance.now() - started) / 1000;
}

const loadBefore = os.loadavg();
const chromium = await launchPipeBrowser();
const serve = await startServe();
const bare = await startBareServer("[0,0]");
const results = [];
let journal;
const run = (tab, round) => tab.evaluate(`(${importInPage})(${JSON.stringify([rows, DB, `P${round}`, journal, JOURNAL_HEADER])})`);
try {
  // A tab of its own for each side and round: the tab just opened is the one in front.
  const inTab = async (url, work) => {
    const tab = await chromium.newTab();
    await tab.navigate(url);
    await tab.waitFor(`location.href.startsWith(${JSON.stringify(url)}) && document.readyState === "complete"`);
    try {
      return await work(tab);
    } finally {
      await tab.close();
    }
  };
  // The journal is opened once, as a page opens it; every later page writes for it.
  journal = await inTab(serve.url, (tab) =>
    tab.evaluate(`(async () => {
      const post = (name, body) => fetch("ipc/" + encodeURIComponent(name), { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
      const loaded = await post("plugin:sql|load", { db: ${JSON.stringify(DB)} });
      if (!loaded.ok) throw new Error("the journal did not load: " + (await loaded.text()));
      return (${journalIdOf})(await (await post("journal_id", {})).json());
    })()`),
  );
  for (let round = 0; round < rounds; round += 1) {
    // Alternating, so that a busy disk weighs on both sides alike; each
    // round writes a fresh series, as a first import does.
    const floor = floorSeconds();
    const page_s = await inTab(serve.url, (tab) => run(tab, round));
    const bare_s = await inTab(bare.url, (tab) => run(tab, round));
    results.push({ page: page_s, floor, bare: bare_s });
  }
} finally {
  await chromium.close();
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
for (const [i, r] of results.entries()) {
  const ratio = r.page / r.bare;
  console.log(`${ratio <= 1.3 ? "ok  " : "MISS"} round ${i + 1}: page-driven import ${ratio.toFixed(2)}x the same requests to a server that only answers (target <= 1.3)`);
}

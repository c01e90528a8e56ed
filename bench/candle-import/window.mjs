#!/usr/bin/env node
// The 20-year M5 import (1,497,600 rows) timed in the desktop window: the
// harness build of the window host (WebKitGTK under Xvfb) makes the same
// seeded export in its page, hands it to the import dialog and clicks Import
// itself, timing it inside the page with nothing attached. Beside it, in the
// same run, the C floor reads and parses the same export and stores its rows
// with the same statements and commits.
//
//   node bench/candle-import/window.mjs [--small] [--years 20]
// --small: a fifth of a year of bars (seconds, for CI).
// Needs the build (bench/fq_bench_window_harness, bench/fq_bench_candle_floor) and xvfb-run.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { loadLine, windowPageLine } from "../page-bench.mjs";
import { floor, writeExport } from "./files.mjs";

const i = process.argv.indexOf("--years");
const years = i > 0 ? Number(process.argv[i + 1]) : process.argv.includes("--small") ? 0.2 : 20;
const order = { symbol: "EURUSD", years, seed: 100 + years };

/** The harness window's report of the import its page ran. */
async function windowImport() {
  const line = await windowPageLine("fq_bench_window_harness", `window.fqImportBench = ${JSON.stringify(order)};`, "IMPORT BENCH", {
    seconds: 1200,
  });
  const report = /^IMPORT BENCH OK (.*)$/.exec(line);
  if (!report) throw new Error(line);
  return JSON.parse(report[1]);
}

const fmt = (n, digits = 0) => n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
const before = loadLine();
const work = mkdtempSync(path.join(os.tmpdir(), "fq-window-bench-"));
try {
  const page = await windowImport();
  const file = writeExport(work, `${order.symbol}_M5_${years}y.csv`, { seed: order.seed, from: "2005-01-03", weeks: 52 * years, timeframe: "M5", metals: false });
  if (file.count !== page.rows) throw new Error(`the page made ${page.rows} rows, the floor ${file.count}`);
  const base = floor(path.join(work, "floor.db"), file.csv, order.symbol, "M5", { schema: true, expect: file.bin });
  const ratio = page.totalMs / base.ms;
  console.log(`import of ${fmt(page.rows)} M5 rows in the desktop window (WebKitGTK under Xvfb), no driver attached`);
  console.log(`  page total ${fmt(page.totalMs)} ms (read+check ${fmt(page.readMs)} ms, write ${fmt(page.writeMs)} ms); C floor ${fmt(base.ms)} ms (reading and parsing ${fmt(base.parseMs)} ms); ratio ${fmt(ratio, 2)}× ${ratio <= 3 ? "ok" : "MISS"} (target <= 3)`);
  console.log(`  longest hold of the page ${fmt(page.longestMs)} ms ${page.longestMs <= 200 ? "ok" : "MISS"} (target <= 200); longest wait between progress steps ${fmt(page.progressGapMs)} ms ${page.progressGapMs <= 1000 ? "ok" : "MISS"} (target <= 1000)`);
  console.log(`  ${page.message}`);
  console.log(`${before} before, ${loadLine()} after; ${os.cpus().length} cores`);
} finally {
  rmSync(work, { recursive: true, force: true });
}

#!/usr/bin/env node
// Similar-pattern search benchmark: builds the bench page, serves it on
// 127.0.0.1 and opens it in Debian's Chromium with no test driver, only a raw
// DevTools connection that asks the page for one row at a time and has the
// heap collected before each. Prints, per candle count, window
// and minimum similarity, the worker search (first call with the candles
// sent, repeat call, and the last of three quick setting changes) beside the
// step-by-step version in the same run, their ratio and both checksums; and
// the longest task of the page's thread during the first call (from the
// browser's long-task entries, 50 ms and up) beside packing the candles in
// one task, the straightforward road.
//
//   node bench/pattern-search/run.mjs [--small] [--sizes 125000,500000,1500000]
// --small: 20,000 candles only (seconds, for CI).
import http from "node:http";
import { readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { launchChromium } from "../driverless.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const outDir = path.join(root, "build", "bench-pattern-search");
const sizesIndex = process.argv.indexOf("--sizes");
const fullSizes = process.argv.includes("--small") ? "20000" : "125000,500000,1500000";
const SIZES = (sizesIndex > 0 ? process.argv[sizesIndex + 1] : fullSizes).split(",").map(Number);
const WINDOWS = [20, 30, 50];
const SIMILARITIES = [0.7, 0.8, 0.9];

await build({
  root: here,
  configFile: false,
  logLevel: "warn",
  build: { outDir, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  worker: { format: "es" },
});

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = http.createServer(async (req, res) => {
  const pathname = new URL(req.url, "http://x").pathname;
  const file = path.join(outDir, path.normalize(pathname === "/" ? "/index.html" : pathname));
  if (!file.startsWith(outDir)) return res.writeHead(404).end();
  try {
    const body = await readFile(file);
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const loadBefore = os.loadavg();
const chromium = await launchChromium();
const rows = [];
try {
  const tab = await chromium.open(url);
  await tab.front();
  for (const n of SIZES) {
    await tab.evaluate(`benchSeries(${n})`);
    for (const w of WINDOWS) {
      for (const minSimilarity of SIMILARITIES) {
        await tab.send("HeapProfiler.collectGarbage");
        const row = await tab.evaluate(`benchRow(${w}, ${minSimilarity})`);
        process.stderr.write(`  ${JSON.stringify(row)}\n`);
        rows.push(row);
      }
    }
  }
  tab.close();
} finally {
  await chromium.close();
  server.close();
}
const loadAfter = os.loadavg();

const ms = (x) => x.toFixed(0).padStart(7);
// No long-task entry means no task of 50 ms or more.
const task = (x) => (x === 0 ? "<50" : x.toFixed(0)).padStart(7);
console.log(`\nmachine: ${os.cpus().length} cores, load ${loadBefore.map((x) => x.toFixed(1)).join(" ")} before, ${loadAfter.map((x) => x.toFixed(1)).join(" ")} after\n`);
console.log("      n   w  sim  matches   first  longest-task  1-task-pack   ratio  repeat  3-change   plain  plain/repeat  checksums");
let allEqual = true;
for (const r of rows) {
  const equal = r.checksum === r.plainChecksum;
  allEqual &&= equal;
  console.log(
    `${String(r.n).padStart(7)}  ${String(r.window).padStart(2)}  ${r.minSimilarity.toFixed(1)}  ${String(r.matches).padStart(7)} ${ms(r.firstMs)}       ${task(r.firstLongestTaskMs)}      ${ms(r.oneTaskPackMs)}  ${`${r.firstLongestTaskMs === 0 ? "<" : ""}${(Math.max(r.firstLongestTaskMs, 50) / r.oneTaskPackMs).toFixed(2)}`.padStart(6)}x ${ms(r.repeatMs)}   ${ms(r.afterChangesMs)} ${ms(r.plainMs)}  ${(r.plainMs / r.repeatMs).toFixed(1).padStart(11)}x  ${equal ? "equal" : `DIFFER ${r.checksum} ${r.plainChecksum}`}`,
  );
}

// Targets: 500k candles with window 30 within 0.5 s and 5x the plain version; 1.5M within 1.5 s;
// no first call of 500k or 1.5M candles runs a task of the page over 100 ms.
const check = (label, ok) => console.log(`${ok ? "ok  " : "MISS"} ${label}`);
console.log("");
for (const r of rows.filter((r) => r.n === 500000 && r.window === 30)) {
  check(`500k, w 30, ${r.minSimilarity}: repeat ${r.repeatMs.toFixed(0)} ms <= 500, first ${r.firstMs.toFixed(0)} ms`, r.repeatMs <= 500);
  check(`500k, w 30, ${r.minSimilarity}: ${(r.plainMs / r.repeatMs).toFixed(1)}x >= 5x the plain version`, r.plainMs / r.repeatMs >= 5);
}
for (const r of rows.filter((r) => r.n === 1500000)) {
  check(`1.5M, w ${r.window}, ${r.minSimilarity}: repeat ${r.repeatMs.toFixed(0)} ms <= 1500, first ${r.firstMs.toFixed(0)} ms`, r.repeatMs <= 1500);
}
for (const n of [500000, 1500000]) {
  const first = rows.filter((r) => r.n === n);
  if (first.length === 0) continue;
  const tasks = first.map((r) => r.firstLongestTaskMs).sort((a, b) => a - b);
  const pack = Math.max(...first.map((r) => r.oneTaskPackMs));
  check(
    `${n / 1000}k, first calls: longest task of the page ${task(tasks.at(-1)).trim()} ms <= 100 (median of ${tasks.length} ${task(tasks[tasks.length >> 1]).trim()} ms; packing in one task up to ${pack.toFixed(0)} ms)`,
    tasks.at(-1) <= 100,
  );
}
check("checksums equal", allEqual);

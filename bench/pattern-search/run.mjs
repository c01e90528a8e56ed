#!/usr/bin/env node
// Similar-pattern search benchmark: builds the bench page, serves it on
// 127.0.0.1 and runs it in Debian's Chromium. Prints, per candle count, window
// and minimum similarity, the worker search (first call with the candles
// sent, repeat call, and the last of three quick setting changes) beside the
// step-by-step version in the same run, their ratio and both checksums.
//
//   node bench/pattern-search/run.mjs [--sizes 125000,500000,1500000]
import http from "node:http";
import { readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { launchBrowser } from "../../e2e/support/browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const outDir = path.join(root, "build", "bench-pattern-search");
const sizesIndex = process.argv.indexOf("--sizes");
const sizes = sizesIndex > 0 ? process.argv[sizesIndex + 1] : "125000,500000,1500000";

await build({
  root: here,
  configFile: false,
  logLevel: "warn",
  build: { outDir, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  worker: { format: "es" },
});

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = http.createServer(async (req, res) => {
  const file = path.join(outDir, path.normalize(new URL(req.url, "http://x").pathname === "/" ? "/index.html" : new URL(req.url, "http://x").pathname));
  if (!file.startsWith(outDir)) return res.writeHead(404).end();
  try {
    const body = await readFile(file);
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/?sizes=${sizes}`;

const loadBefore = os.loadavg();
const browser = await launchBrowser();
let rows;
let failure;
try {
  const page = await browser.newPage();
  page.on("console", (message) => process.stderr.write(`  ${message.text()}\n`));
  await page.goto(url);
  await page.waitForFunction(() => window.benchDone === true, null, { timeout: 0, polling: 1000 });
  ({ rows, failure } = await page.evaluate(() => ({ rows: window.benchRows, failure: window.benchError })));
} finally {
  await browser.close();
  server.close();
}
if (failure) {
  console.error(failure);
  process.exit(1);
}
const loadAfter = os.loadavg();

const ms = (x) => x.toFixed(0).padStart(7);
console.log(`\nmachine: ${os.cpus().length} cores, load ${loadBefore[0].toFixed(1)} before, ${loadAfter[0].toFixed(1)} after\n`);
console.log("      n   w  sim  matches   first  repeat  3-change   plain  plain/repeat  checksums");
let allEqual = true;
for (const r of rows) {
  const equal = r.checksum === r.plainChecksum;
  allEqual &&= equal;
  console.log(
    `${String(r.n).padStart(7)}  ${String(r.window).padStart(2)}  ${r.minSimilarity.toFixed(1)}  ${String(r.matches).padStart(7)} ${ms(r.firstMs)} ${ms(r.repeatMs)}   ${ms(r.afterChangesMs)} ${ms(r.plainMs)}  ${(r.plainMs / r.repeatMs).toFixed(1).padStart(11)}x  ${equal ? "equal" : `DIFFER ${r.checksum} ${r.plainChecksum}`}`,
  );
}

// Targets: 500k candles with window 30 within 0.5 s and 5x the plain version; 1.5M within 1.5 s.
const check = (label, ok) => console.log(`${ok ? "ok  " : "MISS"} ${label}`);
console.log("");
for (const r of rows.filter((r) => r.n === 500000 && r.window === 30)) {
  check(`500k, w 30, ${r.minSimilarity}: repeat ${r.repeatMs.toFixed(0)} ms <= 500, first ${r.firstMs.toFixed(0)} ms`, r.repeatMs <= 500);
  check(`500k, w 30, ${r.minSimilarity}: ${(r.plainMs / r.repeatMs).toFixed(1)}x >= 5x the plain version`, r.plainMs / r.repeatMs >= 5);
}
for (const r of rows.filter((r) => r.n === 1500000)) {
  check(`1.5M, w ${r.window}, ${r.minSimilarity}: repeat ${r.repeatMs.toFixed(0)} ms <= 1500, first ${r.firstMs.toFixed(0)} ms`, r.repeatMs <= 1500);
}
check("checksums equal", allEqual);

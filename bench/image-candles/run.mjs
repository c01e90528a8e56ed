#!/usr/bin/env node
// Candle measurement benchmark: detectImageCandles on generated full-HD charts
// beside one classification pass over the same pixels (the least any
// measurement must do), in the same run, with their ratio. Target: at most 2.5.
//
//   node bench/image-candles/run.mjs [--small]   (--small: one chart, three runs, for CI)
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.resolve(here, "../../build/bench-image-candles");
await build({
  configFile: false,
  logLevel: "warn",
  build: { ssr: path.join(here, "bench.ts"), outDir, emptyOutDir: true, target: "node20", rollupOptions: { output: { entryFileNames: "bench.mjs" } } },
});
const { run } = await import(pathToFileURL(path.join(outDir, "bench.mjs")).href);

const loadBefore = os.loadavg()[0];
const small = process.argv.includes("--small");
const rows = small ? run([60], 3) : run([60, 120, 240]);
const loadAfter = os.loadavg()[0];
console.log("candles  found  detect ms  one classification pass ms  ratio");
for (const r of rows)
  console.log(`${String(r.candles).padStart(7)}  ${String(r.found).padStart(5)}  ${r.detectMs.toFixed(2).padStart(9)}  ${r.baselineMs.toFixed(2).padStart(26)}  ${r.ratio.toFixed(2).padStart(5)}`);
console.log(`load average ${loadBefore.toFixed(2)} → ${loadAfter.toFixed(2)} on ${os.cpus().length} cores`);
if (rows.some((r) => r.found !== r.candles)) {
  console.log("FAIL: not every drawn candle was found");
  process.exitCode = 1;
}
const worst = Math.max(...rows.map((r) => r.ratio));
console.log(`${worst <= 2.5 ? "ok  " : "MISS"} worst ratio ${worst.toFixed(2)} (target <= 2.5)`);

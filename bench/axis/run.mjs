#!/usr/bin/env node
// First and later price-axis readings of a generated 1920 by 1080 chart, on the
// harness page (ui/harness, which reads the axis with the toolbar's own
// calibrateFromAxis), timed inside the page with no test driver attached.
// Beside them, in the same run, the same readings with the engine in its
// packaged form (WebAssembly as base64 inside the core script, the model
// gzip-compressed and inflated in script). Each reading starts in a fresh host
// and a fresh page, so the first one starts the engine.
//   browser host: Chromium over the DevTools pipe against fq-harness-serve
//   window (--window): WebKitGTK under Xvfb, fq_bench_window_harness
//
//   scripts/with-keyring node bench/axis/run.mjs [--small] [--rounds 2] [--window]
// --small: one round (for CI).
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startServe } from "../../e2e/support/serve.mjs";
import { launchPipeBrowser, loadLine, median, roundsAsked, windowPageLine } from "../page-bench.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = roundsAsked(2);
const inWindow = process.argv.includes("--window");
const FIRST_TARGET_MS = 3000;
const LATER_TARGET_MS = 1000;
const FORMS = ["packaged", "product"];

const reportOf = (line) => {
  const match = /AXIS SELF-CHECK (OK|FAILED) (.*)/.exec(line ?? "");
  if (!match) throw new Error(`no axis report in: ${line}`);
  if (match[1] !== "OK") throw new Error(`the reading failed: ${match[2]}`);
  return JSON.parse(match[2]);
};

async function inBrowser(form) {
  const serve = await startServe({ binary: path.join(root, "build", "fq-harness-serve") });
  const browser = await launchPipeBrowser();
  try {
    const tab = await browser.newTab();
    await tab.navigate(`${serve.url}?axisbench=${form}`);
    return reportOf(await tab.waitFor("document.documentElement.dataset.axisSelfCheck", 180_000, 200));
  } finally {
    await browser.close();
    await serve.stop();
  }
}

async function inWebKit(form) {
  return reportOf(await windowPageLine("fq_bench_window_harness", `window.fqAxisBench = ${JSON.stringify(form)};`, "AXIS SELF-CHECK", { seconds: 180 }));
}

const host = inWindow ? "window (WebKitGTK)" : "browser host (Chromium)";
const times = { packaged: { first: [], later: [] }, product: { first: [], later: [] } };
for (let round = 0; round < rounds; round++) {
  for (const form of FORMS) {
    const report = await (inWindow ? inWebKit(form) : inBrowser(form));
    times[form].first.push(report.firstMs);
    times[form].later.push(...report.laterMs);
    console.log(`round ${round + 1} ${form}: first ${report.firstMs} ms, later ${report.laterMs.join(", ")} ms, ${report.labels} labels · ${loadLine()}`);
  }
}
const figure = (form, kind) => median(times[form][kind]);
for (const [kind, target] of [["first", FIRST_TARGET_MS], ["later", LATER_TARGET_MS]]) {
  const product = figure("product", kind);
  const packaged = figure("packaged", kind);
  console.log(
    `${kind} axis reading, 1920x1080, ${host}: median ${product} ms · packaged engine ${packaged} ms · ` +
      `ratio ${(product / packaged).toFixed(2)} · target <= ${target} ms · ${loadLine()}`,
  );
}

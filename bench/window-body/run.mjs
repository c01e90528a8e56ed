#!/usr/bin/env node
// A batch of about 20 MB, written in turns of the page as a zone change of a
// large journal writes its one transaction, sent to db_transaction in the
// desktop window (WebKitGTK under Xvfb, nothing attached to the page): the
// product's road (a Blob sealed each turn, its bytes handed over by the
// bridge) beside the baseline measured in the same page and run, the one text
// the window sent before. Figures: the longest the page was held, over the
// whole road, while the batch was sent and answered, and while it was
// written; the time from the first turn to the answer.
//
//   node bench/window-body/run.mjs [--small] [--megabytes 20] [--rounds 3]
// --small: 1 MB, one round (for CI).
// Needs the build (build/bench/fq_bench_window_harness) and xvfb-run.
import { loadLine, median, roundsAsked, smallRun, windowPageLine } from "../page-bench.mjs";

const i = process.argv.indexOf("--megabytes");
const order = { megabytes: i > 0 ? Number(process.argv[i + 1]) : smallRun() ? 1 : 20, turns: 40, rounds: roundsAsked(3) };

const before = loadLine();
const line = await windowPageLine("fq_bench_window_harness", `window.fqBodyBench = ${JSON.stringify(order)};`, "BODY BENCH", {
  seconds: 600,
});
const report = /^BODY BENCH OK (.*)$/.exec(line);
if (!report) throw new Error(line);
const { statements, bytes, rounds } = JSON.parse(report[1]);
const figure = (road, key) => median(rounds[road].map((r) => r[key]));
console.log(`a ${(bytes / 1048576).toFixed(1)} MiB batch of ${statements.toLocaleString("en-US")} statements written in ${order.turns} turns, sent in the desktop window; median of ${order.rounds} rounds`);
for (const [key, what] of [
  ["longestMs", "longest hold of the page"],
  ["sendMs", "longest hold of the page from the send to the answer"],
  ["buildMs", "longest hold while the batch was written"],
  ["totalMs", "first turn to answer"],
]) {
  const blob = figure("blob", key);
  const text = figure("text", key);
  console.log(`  ${what}: Blob ${blob} ms; baseline one text ${text} ms; ratio ${(blob / text).toFixed(2)}`);
}
console.log(`${before} before, ${loadLine()} after`);

#!/usr/bin/env node
// The page's requests while another local user floods the browser host
// without the key: keyed requests, each on a new connection as a browser
// opens them, timed from connect to the last byte of the answer, with no
// flood (the baseline, measured in the same run) and during each flood of
// 1,000 connections (complete requests whose refusal is never read, held for
// seconds; idle connections replaced by new ones every 50 to 150 ms; see
// flood.mjs). The flood runs in a process of its own. Target: the median
// during a flood stays under 50 ms.
//
//   scripts/with-keyring node bench/serve-flood/run.mjs [--small] [--requests 200] [--connections 1000]
//   --small: 20 requests, floods of 100 connections (for CI)
//   FERNQUILL_SERVE=<another build>/fernquill-serve ... times that build instead
import { spawn } from "node:child_process";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startServe } from "../../e2e/support/serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const small = process.argv.includes("--small");
const requests = arg("--requests", small ? 20 : 200);
const connections = arg("--connections", small ? 100 : 1000);

/** One keyed command on a fresh connection; milliseconds until its answer has ended. */
function keyedRequest(serve) {
  const { host } = new URL(serve.url);
  const head =
    `POST ${new URL(serve.url).pathname}ipc/app_info HTTP/1.1\r\nHost: ${host}\r\nOrigin: ${serve.origin}\r\n` +
    "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  return new Promise((resolve, reject) => {
    const started = performance.now();
    let answer = "";
    const socket = net.connect({ port: serve.port, host: "127.0.0.1" }, () => socket.write(head));
    socket.setEncoding("latin1");
    socket.on("data", (chunk) => {
      answer += chunk;
      // The answer is complete at its body's end; the close may come later.
      if (answer.endsWith('"env":"production"}')) {
        socket.destroy();
        resolve(performance.now() - started);
      }
    });
    socket.on("error", reject);
    socket.on("close", () => reject(new Error(`answer cut short: ${JSON.stringify(answer.slice(0, 80))}`)));
    socket.setTimeout(60000, () => socket.destroy(new Error("no answer in 60 s")));
  });
}

// Spaced out, so that the figures cover seconds of a flood rather than its first moment.
async function timeKeyed(serve) {
  const times = [];
  for (let i = 0; i < requests; i += 1) {
    times.push(await keyedRequest(serve));
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], max: times.at(-1) };
}

async function withFlood(serve, mode, body) {
  const flood = spawn(process.execPath, [path.join(here, "flood.mjs"), String(serve.port), String(connections), mode], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const ended = new Promise((resolve) => flood.once("exit", resolve));
  await Promise.race([
    new Promise((resolve) => flood.stdout.on("data", (d) => String(d).includes("ready") && resolve())),
    ended.then((code) => Promise.reject(new Error(`the flood ended (${code}) before it was ready`))),
  ]);
  try {
    const figures = await body();
    if (flood.exitCode !== null) throw new Error("the flood ended before the measurement did");
    return figures;
  } finally {
    flood.kill("SIGKILL");
    await ended;
  }
}

const fmt = (ms) => `${ms.toFixed(1)} ms`;
const load = () => os.loadavg().map((n) => n.toFixed(2)).join(" ");

const serve = await startServe();
try {
  await timeKeyed(serve); // warm: the first answers build caches
  const loadBefore = load();
  const quiet = await timeKeyed(serve);
  const floods = [];
  for (const mode of ["refused", "idle"]) floods.push([mode, await withFlood(serve, mode, () => timeKeyed(serve))]);
  console.log(`keyed requests: ${requests} on new connections each; flood: ${connections} connections; load ${loadBefore} -> ${load()} (${os.cpus().length} cores)`);
  console.log(`  no flood (baseline)          median ${fmt(quiet.median)}  max ${fmt(quiet.max)}`);
  for (const [mode, figures] of floods) {
    const label = mode === "refused" ? "flood of unread refusals" : "flood of idle reconnects";
    console.log(
      `  ${label.padEnd(28)} median ${fmt(figures.median)}  max ${fmt(figures.max)}` +
        `  ratio median ${(figures.median / quiet.median).toFixed(2)}  max ${(figures.max / quiet.max).toFixed(2)}` +
        `  target median < 50 ms: ${figures.median < 50 ? "met" : "MISSED"}`,
    );
  }
} finally {
  await serve.stop();
}

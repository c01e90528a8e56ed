#!/usr/bin/env node
// Start-up to an interactive sign-in page in the browser host: from navigation
// to the moment the e-mail field has the focus (the sign-in page focuses it
// when it mounts), timed inside the page with no test driver attached.
// Beside it, in the same run, the same built interface (dist/) from a plain
// static file server whose command channel answers at once with no host
// behind it: the page's own floor (fetch, evaluation, the 500 ms skeleton,
// the mount). Each round starts a fresh host (fresh data folder, so the
// journal is created and migrated) and a fresh browser profile.
//
//   scripts/with-keyring node bench/startup/run.mjs [--small] [--rounds 5] [--window]
// --small: one round (for CI).
//
// --window times the real window instead: WebKitGTK under Xvfb
// (fq_bench_window_startup, the product's window with the timing script put
// in the page by the shell), beside the same window opening the plain
// server's copy.
//
// FERNQUILL_SERVE=path/to/fernquill-serve times another build (e.g. one of an
// earlier commit) the same way.
import { readFileSync, statSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startServe } from "../../e2e/support/serve.mjs";
import { journalIdAnswer } from "../journal.mjs";
import { launchPipeBrowser, loadLine, median, roundsAsked, windowPageLine } from "../page-bench.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const dist = path.join(root, "dist");
const rounds = roundsAsked(5);
const inWindow = process.argv.includes("--window");
const TARGET_MS = 1000;

// Runs in every document before the page's scripts: notes when the root first
// draws and when the e-mail field takes the focus. In the window, where the
// bench cannot ask, it prints the figures on the console once ready.
const prelude = (whenReady = "") => `(() => {
  const marks = (window.__startup = {});
  const tick = () => {
    const now = performance.now();
    if (marks.firstDraw === undefined && (document.getElementById("root")?.childElementCount ?? 0) > 0) marks.firstDraw = now;
    const field = document.activeElement;
    if (field instanceof HTMLInputElement && field.type === "email") {
      marks.ready = now;
      ${whenReady}
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})();`;

// What the page fetched and when, read back once it is ready.
const READ_BACK = `(() => {
  const done = (match) => performance.getEntriesByType("resource").find((e) => match.test(e.name));
  const at = (match) => { const e = done(match); return e ? Math.round(e.responseEnd) : null; };
  const entry = done(/assets\\/index-[^/]*\\.js$/);
  return {
    ready: Math.round(window.__startup.ready),
    firstDraw: Math.round(window.__startup.firstDraw),
    page: Math.round(performance.getEntriesByType("navigation")[0].responseEnd),
    entryScript: entry ? Math.round(entry.responseEnd) : null,
    entryBytes: entry ? entry.transferSize : null,
    journalOpen: at(/plugin%3Asql%7Cload$/),
    session: at(/auth_session$/),
    signInModule: (() => { const e = done(/SignInPage-[^/]*\\.js$/); return e ? Math.round(e.startTime) : null; })(),
  };
})()`;

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".png": "image/png", ".svg": "image/svg+xml" };

/** dist/ as plain files; every command is answered at once as if nothing were stored. */
async function startStaticServer() {
  const answers = { "plugin:sql|load": "sqlite:fernquill.db", journal_id: journalIdAnswer("plain"), "plugin:sql|select": [] };
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://x");
    request.resume();
    request.on("end", () => {
      if (url.pathname.startsWith("/app/ipc/")) {
        const name = decodeURIComponent(url.pathname.slice("/app/ipc/".length));
        response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(answers[name] ?? null));
        return;
      }
      const file = path.join(dist, url.pathname === "/app/" ? "index.html" : url.pathname.slice("/app/".length));
      if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/app/`, stop: () => new Promise((r) => server.close(r)) };
}

async function timeInBrowser(url) {
  const browser = await launchPipeBrowser();
  try {
    const tab = await browser.newTab(prelude());
    await tab.navigate(`${url}#/sign-in`);
    await tab.waitFor("window.__startup && window.__startup.ready !== undefined", 60_000, 50);
    return await tab.evaluate(READ_BACK);
  } finally {
    await browser.close();
  }
}

async function timeInWindow(url) {
  const script = prelude(`console.log("STARTUP READY " + JSON.stringify(${READ_BACK}));`);
  const line = await windowPageLine("fq_bench_window_startup", script, "STARTUP READY", { seconds: 60, args: url ? [url] : [] });
  return JSON.parse(line.slice("STARTUP READY ".length));
}

const results = { host: [], plain: [] };
for (let round = 0; round < rounds; round++) {
  if (inWindow) {
    results.host.push(await timeInWindow(null));
  } else {
    const serve = await startServe();
    try {
      results.host.push(await timeInBrowser(serve.url));
    } finally {
      await serve.stop();
    }
  }
  const plain = await startStaticServer();
  try {
    results.plain.push(await (inWindow ? timeInWindow(`${plain.url}#/sign-in`) : timeInBrowser(plain.url)));
  } finally {
    await plain.stop();
  }
  const h = results.host.at(-1);
  console.log(
    `round ${round + 1}: host ready ${h.ready} ms (page ${h.page}, entry script ${h.entryScript} [${h.entryBytes} B], ` +
      `journal open ${h.journalOpen}, session ${h.session}, sign-in module asked ${h.signInModule}) · ` +
      `plain server ready ${results.plain.at(-1).ready} ms · ${loadLine()}`,
  );
}
const host = median(results.host.map((r) => r.ready));
const plain = median(results.plain.map((r) => r.ready));
console.log(
  `sign-in interactive, ${inWindow ? "window (WebKitGTK)" : "browser host (Chromium)"}: median ${host} ms of ${rounds} · plain static server ${plain} ms · ` +
    `ratio ${(host / plain).toFixed(2)} · target <= ${TARGET_MS} ms · ${loadLine()}`,
);

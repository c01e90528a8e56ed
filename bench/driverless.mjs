// Chromium for benchmarks on the product's own road that need the test driver
// first: it signs in and then lets go, so that nothing copies request bodies
// for a network inspector while the page is timed. The timed work is started
// and read back through a raw DevTools connection that enables no domain.
// (Benches that need no sign-in use page-bench.mjs's pipe browser.)
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import WebSocket from "ws";
import { CHROMIUM, CHROMIUM_FLAGS } from "../e2e/support/browser.mjs";
import { STARTUP_TIMEOUT_MS } from "../e2e/support/startup.mjs";

const FLAGS = [
  ...CHROMIUM_FLAGS,
  // Timers of a tab behind another are not slowed: each side is timed in its own tab.
  "--disable-background-timer-throttling",
  "--disable-renderer-backgrounding",
  "--enable-precise-memory-info",
  "--window-size=1440,900",
  "--remote-debugging-port=0",
];

/** Debian's Chromium with a DevTools port; `driver()` attaches the test driver until `release()`. */
export async function launchChromium() {
  const profile = mkdtempSync(path.join(os.tmpdir(), "fq-bench-chromium-"));
  const child = spawn(CHROMIUM, [...FLAGS, `--user-data-dir=${profile}`, "about:blank"], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  const endpoint = await new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`Chromium gave no DevTools address:\n${output}`)), STARTUP_TIMEOUT_MS);
    child.stderr.on("data", (data) => {
      output += data;
      const match = /DevTools listening on (ws:\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`Chromium exited ${code}:\n${output}`)));
  });
  const port = new URL(endpoint).port;
  return {
    /** The test driver on the browser's first tab. */
    async driver() {
      const browser = await chromium.connectOverCDP(endpoint);
      const context = browser.contexts()[0];
      const page = context.pages()[0] ?? (await context.newPage());
      return { page, context, release: () => browser.close() };
    },
    /** A raw DevTools connection to the tab whose address starts with `prefix`. */
    async tab(prefix) {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const target = targets.find((t) => t.type === "page" && t.url.startsWith(prefix));
      if (!target) throw new Error(`no tab at ${prefix}: ${targets.map((t) => t.url).join(", ")}`);
      return rawTab(target.webSocketDebuggerUrl);
    },
    /** Opens a new tab at `url`, connects to it and waits for the page to load. */
    async open(url) {
      const target = await (await fetch(`http://127.0.0.1:${port}/json/new?${encodeURI(url)}`, { method: "PUT" })).json();
      const tab = await rawTab(target.webSocketDebuggerUrl);
      const deadline = Date.now() + STARTUP_TIMEOUT_MS;
      for (;;) {
        const state = await tab.evaluate(`[location.href, document.readyState]`).catch(() => ["", ""]);
        if (state[0].startsWith(url) && state[1] === "complete") return tab;
        if (Date.now() > deadline) throw new Error(`${url} did not load: ${state.join(" ")}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    },
    async close() {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
      // Its helper processes may still be writing their last files (the cache among them) for a while
      // after it has gone: start again until nothing new turns up.
      for (let tries = 1; ; tries += 1) {
        try {
          rmSync(profile, { recursive: true, force: true });
          break;
        } catch (error) {
          if (error.code !== "ENOTEMPTY" || tries === 50) throw error;
          await new Promise((resolve) => setTimeout(resolve, 200));
        }
      }
    },
  };
}

async function rawTab(url) {
  const socket = new WebSocket(url, { perMessageDeflate: false, maxPayload: 1 << 30 });
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });
  let next = 0;
  const pending = new Map();
  socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (message.error) waiting.reject(new Error(`${message.error.message} ${message.error.data ?? ""}`));
    else waiting.resolve(message.result);
  });
  const send = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = (next += 1);
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, method, params }));
    });
  return {
    send,
    /** The value of an expression of the page, awaited when it is a promise. */
    async evaluate(expression) {
      const { result, exceptionDetails } = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    },
    /** Hands files to the page's file input `selector`, as a trader choosing them. */
    async chooseFiles(selector, files) {
      const { result } = await send("Runtime.evaluate", { expression: `document.querySelector(${JSON.stringify(selector)})` });
      await send("DOM.setFileInputFiles", { files, objectId: result.objectId });
      await send("Runtime.releaseObject", { objectId: result.objectId });
    },
    front: () => send("Page.bringToFront"),
    close: () => socket.close(),
  };
}

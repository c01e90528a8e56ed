// The two roads a page benchmark times, each with no test driver on the timed
// page: Debian's Chromium spoken to over its DevTools pipe (only the Target,
// Page and Runtime calls a bench makes are sent; no network domain, which
// would copy every request and answer body), and the real window under Xvfb
// with a script of the bench's put in the page by the shell.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os, { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { CHROMIUM, CHROMIUM_FLAGS } from "../e2e/support/browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/** A fresh profile each launch: nothing is cached from an earlier run. */
export async function launchPipeBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "fq-bench-chromium-"));
  const child = spawn(
    CHROMIUM,
    [...CHROMIUM_FLAGS, "--window-size=1440,900", "--remote-debugging-pipe", `--user-data-dir=${profile}`, "about:blank"],
    { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] },
  );
  let stderr = "";
  child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-4000)));
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  const waiting = new Map();
  let nextId = 1;
  let buffer = "";
  fromBrowser.on("data", (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const call = waiting.get(message.id);
      if (!call) continue;
      waiting.delete(message.id);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
    }
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  exited.then(() => {
    for (const call of waiting.values()) call.reject(new Error(`Chromium ended during ${call.method}\n${stderr}`));
  });

  const send = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject, method });
      toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
    });

  return {
    send,
    /** A new tab; `prelude` runs in every document it loads, before the page's own scripts. */
    async newTab(prelude) {
      const { targetId } = await send("Target.createTarget", { url: "about:blank" });
      const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
      // The page domain carries no bodies; a prelude needs it on.
      await send("Page.enable", {}, sessionId);
      if (prelude) await send("Page.addScriptToEvaluateOnNewDocument", { source: prelude }, sessionId);
      const tab = {
        navigate: (url) => send("Page.navigate", { url }, sessionId),
        async evaluate(expression) {
          const { result, exceptionDetails } = await send(
            "Runtime.evaluate",
            { expression, returnByValue: true, awaitPromise: true },
            sessionId,
          );
          if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
          return result.value;
        },
        /** Polls `expression` until it is truthy; each poll is one small evaluation. */
        async waitFor(expression, timeoutMs = 60_000, everyMs = 100) {
          const until = Date.now() + timeoutMs;
          for (;;) {
            const value = await tab.evaluate(expression).catch(() => undefined);
            if (value) return value;
            if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
            await new Promise((resolve) => setTimeout(resolve, everyMs));
          }
        },
        close: () => send("Target.closeTarget", { targetId }),
      };
      return tab;
    },
    async close() {
      await send("Browser.close").catch(() => undefined);
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await exited;
      clearTimeout(timer);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** The machine's load averages (1, 5, 15 minutes), printed beside every figure. */
export const loadLine = () => `load ${os.loadavg().map((n) => n.toFixed(2)).join(" ")}`;

/**
 * Runs a window bench program (build/bench/<program>) under Xvfb with `script`
 * in its page until the page prints a line holding `marker`; answers that line.
 */
export async function windowPageLine(program, script, marker, { seconds = 120, args = [] } = {}) {
  const folder = mkdtempSync(path.join(tmpdir(), "fq-window-bench-"));
  const file = path.join(folder, "start.js");
  writeFileSync(file, script);
  try {
    const { stdout } = await promisify(execFile)(
      path.join(root, "tests/window/run_window_test.sh"),
      [String(seconds), marker, "-", path.join(root, "build/bench", program), file, ...args],
      { maxBuffer: 64 << 20 },
    );
    const line = stdout.split("\n").find((l) => l.includes(marker));
    if (!line) throw new Error(`the window printed no ${marker}:\n${stdout.slice(-3000)}`);
    return line.slice(line.indexOf(marker));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** The middle figure (the mean of the two middle ones for an even count). */
export function median(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : Math.round((sorted[mid - 1] + sorted[mid]) / 2);
}

/** Whether the run was asked at its small size (--small): seconds, for CI. */
export const smallRun = () => process.argv.includes("--small");

/** The number after --rounds on the command line, or `fallback` (one round at the small size). */
export function roundsAsked(fallback) {
  const i = process.argv.indexOf("--rounds");
  return i > 0 ? Number(process.argv[i + 1]) : smallRun() ? 1 : fallback;
}

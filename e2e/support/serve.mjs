// Starts fernquill-serve with a temporary HOME and XDG folders and hands back
// its address. Every test gets a fresh data folder unless it passes one.
// The app lives on an origin of its own for every run and below a per-run
// secret path: `url` ("http://<label>.localhost:P/<key>/", as the host
// printed it) is the address to open, and every app path is relative to it
// (`${serve.url}#/journal`, `${serve.url}index.html`); `origin` alone reaches
// nothing of the app. Chromium resolves "*.localhost" itself; from Node, reach
// the host with `hostRequest`.
import { spawn } from "node:child_process";
import dns from "node:dns";
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { fileKeyringBus } from "./file-keyring.mjs";
import { PAGE_WAIT_MS, STARTUP_TIMEOUT_MS, withOutput } from "./startup.mjs";

const STOP_TIMEOUT_MS = 30_000;

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const serveBinary =
  process.env.FERNQUILL_SERVE ?? path.join(root, "build", "fernquill-serve");

export function makeHome() {
  const home = mkdtempSync(path.join(tmpdir(), "fq-e2e-"));
  for (const dir of [".local/share", ".config", "Documents", "Downloads"])
    mkdirSync(path.join(home, dir), { recursive: true });
  return home;
}

export function dataDir(home) {
  return path.join(home, ".local/share/com.fernquill.journal");
}

/**
 * Hosts share their test file's keyring (file-keyring.mjs). With `keyring`, the
 * host gets a keyring of its own (scripts/with-keyring on a private session bus),
 * so keys other tests of the file store or erase never reach it. `keyringBus` is
 * the address of the bus the host's keyring is on.
 * @param {{home?: string, env?: Record<string,string>, args?: string[], binary?: string, keyring?: boolean}} [options]
 * @returns {Promise<{url: string, origin: string, port: number, key: string, home: string, keyringBus?: string, process: import("node:child_process").ChildProcess, output: () => string, stop: () => Promise<void>}>}
 */
export async function startServe(options = {}) {
  const args = options.args ?? [];
  const home = options.home ?? makeHome();
  const env = {
    ...process.env,
    // Without a keyring of its own, the host uses its test file's keyring.
    ...(options.keyring ? {} : { DBUS_SESSION_BUS_ADDRESS: await fileKeyringBus() }),
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    ...options.env,
  };
  const binary = options.binary ?? serveBinary;
  const busFile = path.join(home, "keyring-bus");
  let child;
  if (options.keyring) {
    delete env.FQ_KEYRING_INNER;
    // with-keyring points HOME and the XDG folders at its throwaway keyring; the
    // host gets this test's folders back and notes the bus for secret-tool.
    const folders = ["HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"].map((name) => `${name}=${env[name]}`);
    const inner = 'printf "%s" "$DBUS_SESSION_BUS_ADDRESS" >"$0"; exec env "$@"';
    // Its own process group, so stopping it also ends the private bus it runs on.
    child = spawn(path.join(root, "scripts/with-keyring"), ["sh", "-c", inner, busFile, ...folders, binary, ...args], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
  } else {
    child = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  }
  let output = "";
  child.stderr.on("data", (d) => (output += d));
  let url;
  try {
    url = await new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`fernquill-serve printed no address within ${STARTUP_TIMEOUT_MS} ms`)),
        STARTUP_TIMEOUT_MS,
      );
      child.stdout.on("data", (d) => {
        output += d;
        const match = /serving at (http:\/\/\S+)/.exec(output);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      child.on("exit", (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`fernquill-serve exited ${code ?? signal} before serving`));
      });
      // A program that cannot be started at all says so at once.
      child.on("error", (error) => {
        clearTimeout(timer);
        reject(error);
      });
    });
  } catch (error) {
    // Never leave a host behind that failed to come up (one that never started has no pid).
    if (child.pid !== undefined && child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      if (options.keyring) process.kill(-child.pid, "SIGKILL");
      else child.kill("SIGKILL");
      await exited;
    }
    if (!options.home) rmSync(home, { recursive: true, force: true });
    throw withOutput(error, "fernquill-serve", output);
  }
  const origin = new URL(url).origin;
  return {
    url,
    origin,
    port: Number(new URL(url).port),
    key: new URL(url).pathname.split("/")[1],
    home,
    keyringBus: options.keyring ? readFileSync(busFile, "utf8").trim() : env.DBUS_SESSION_BUS_ADDRESS,
    process: child,
    output: () => output,
    async stop() {
      let stuck = false;
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        const signal = (name) => (options.keyring ? process.kill(-child.pid, name) : child.kill(name));
        signal("SIGTERM");
        // A host that ignores the request to stop is a failure of its own, not a hung run.
        const timer = setTimeout(() => {
          stuck = true;
          signal("SIGKILL");
        }, STOP_TIMEOUT_MS);
        await exited;
        clearTimeout(timer);
      }
      if (!options.home) rmSync(home, { recursive: true, force: true });
      if (stuck) throw withOutput(new Error(`fernquill-serve did not stop within ${STOP_TIMEOUT_MS} ms of SIGTERM`), "fernquill-serve", output);
    },
  };
}

/**
 * Opens the app in a new page of a new browser context; `contextOptions` go to the browser context.
 * Resolves once the interface has drawn something, waiting as long as a first start may take.
 */
export async function openApp(browser, serve, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  context.setDefaultTimeout(PAGE_WAIT_MS);
  const page = await context.newPage();
  try {
    await page.goto(serve.url, { timeout: STARTUP_TIMEOUT_MS });
    await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0, null, {
      timeout: STARTUP_TIMEOUT_MS,
    });
  } catch (error) {
    await context.close().catch(() => {});
    throw withOutput(error, "fernquill-serve", serve.output());
  }
  return { context, page };
}

/**
 * Calls a command from inside the page, as a page that has just opened the
 * journal: made for the journal as it is now, unless `journal` names one.
 */
export function invokeInPage(page, command, args = {}, { journal } = {}) {
  return page.evaluate(
    async ([command, args, journal]) => {
      // Relative: the command channel lies below the page's own secret path.
      const post = (name, body, headers = {}) =>
        fetch(`ipc/${encodeURIComponent(name)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", ...headers },
          body: JSON.stringify(body),
        });
      // Earlier builds answered the bare id (a benchmark may drive one side by side).
      const opened = await (await post("journal_id", {})).json();
      const current = journal ?? (typeof opened === "string" ? opened : opened.journal);
      const response = await post(command, args, { "x-journal": current });
      const text = await response.text();
      const type = response.headers.get("content-type") ?? "";
      const value = type.startsWith("application/json") && text ? JSON.parse(text) : text;
      return { ok: response.ok, status: response.status, value };
    },
    [command, args, journal],
  );
}

/** A port of 127.0.0.1 that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * Node resolves no "*.localhost" name: names under "localhost" go to the
 * loopback of the family asked for (4 unless `family` says 6), as a browser's would.
 */
export function localhostLookup(hostname, options, callback) {
  const family = options?.family === 6 ? 6 : 4;
  const address = family === 6 ? "::1" : "127.0.0.1";
  if (!/(^|\.)localhost$/i.test(hostname)) return dns.lookup(hostname, options, callback);
  if (options?.all) callback(null, [{ address, family }]);
  else callback(null, address, family);
}

/**
 * One HTTP request from Node to `url` as given (its Host header is the URL's
 * host), answering the status, the headers (names in lower case) and the body as text.
 * @param {string} url
 * @param {{method?: string, headers?: Record<string,string>, body?: string, family?: 4|6}} [options]
 */
export function hostRequest(url, { method = "GET", headers = {}, body, family = 4 } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, headers, family, lookup: localhostLookup }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body: text }));
    });
    request.on("error", reject);
    // A host that never answers fails the test instead of holding the run.
    request.setTimeout(15000, () => request.destroy(new Error(`${method} ${url}: no answer in 15 s`)));
    request.end(body);
  });
}

/** Pastes a small drawn chart named `name` into the page, as a trader pastes a screenshot. */
export function pasteDrawnChart(page, name) {
  return page.evaluate(async (name) => {
    const canvas = Object.assign(document.createElement("canvas"), { width: 320, height: 200 });
    canvas.getContext("2d").fillRect(40, 40, 120, 80);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    const data = new DataTransfer();
    data.items.add(new File([blob], name, { type: "image/png" }));
    window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, name);
}

// Starts the development account server for one test, on 127.0.0.1 with a
// data folder of its own, and reads the e-mail codes it prints.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { STARTUP_TIMEOUT_MS, withOutput } from "./startup.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const KEY = "e2e-publishable-key";

/** @returns {Promise<{url: string, key: string, args: string[], nextCode: (email: string) => Promise<string>, stop: () => Promise<void>}>} */
export async function startAccountServer(extra = []) {
  const data = mkdtempSync(path.join(tmpdir(), "fq-accounts-"));
  const child = spawn(
    process.execPath,
    [path.join(root, "tools/dev-account-server/server.mjs"), "--data", data, "--port", "0", "--key", KEY, ...extra],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let output = "";
  const waiters = [];
  child.stdout.on("data", (chunk) => {
    output += chunk;
    for (const waiter of [...waiters]) waiter();
  });
  const waitFor = (pattern, what, timeout) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} in:\n${output}`)), timeout);
      const check = () => {
        const match = pattern.exec(output);
        if (!match) return;
        clearTimeout(timer);
        waiters.splice(waiters.indexOf(check), 1);
        resolve(match);
      };
      waiters.push(check);
      check();
    });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  let url;
  try {
    [, url] = await waitFor(/^(http:\/\/127\.0\.0\.1:\d+)\n/, "address", STARTUP_TIMEOUT_MS);
  } catch (error) {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGKILL");
      await new Promise((resolve) => child.once("exit", resolve));
    }
    rmSync(data, { recursive: true, force: true });
    throw withOutput(error, "the account server's error stream", errors);
  }
  let consumed = 0;
  return {
    url,
    key: KEY,
    args: ["--account-server", url, "--account-key", KEY],
    /** The first code printed for `email` after the last one read. */
    async nextCode(email) {
      const escaped = email.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      const pattern = new RegExp(`code (\\d{6}) for ${escaped} `, "g");
      const match = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no code for ${email}:\n${output}`)), 10000);
        const check = () => {
          pattern.lastIndex = consumed;
          const found = pattern.exec(output);
          if (!found) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          consumed = pattern.lastIndex;
          resolve(found);
        };
        waiters.push(check);
        check();
      });
      return match[1];
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((resolve) => child.once("exit", resolve));
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}

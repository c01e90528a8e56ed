// One throwaway keyring per test file. The hosts of a file share it, so a
// sign-in survives their restarts, while sessions and keys stored by test
// files running at the same time never reach each other: a host that finds
// another file's session would start signed in as that trader.
import { spawn } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
let started;

/** The session bus address of this test file's keyring, started on first use. */
export function fileKeyringBus() {
  started ??= start();
  return started;
}

async function start() {
  const folder = mkdtempSync(path.join(tmpdir(), "fq-keyring-"));
  const busFile = path.join(folder, "bus");
  const env = { ...process.env };
  delete env.FQ_KEYRING_INNER;
  const inner = 'printf "%s" "$DBUS_SESSION_BUS_ADDRESS" >"$0.part" && mv "$0.part" "$0"; exec sleep infinity';
  // Its own process group: ending the group ends the bus and the keyring with it.
  // Its messages go to a file: a pipe would keep this test file's process alive.
  const logFile = path.join(folder, "log");
  const log = openSync(logFile, "w");
  const child = spawn(path.join(root, "scripts/with-keyring"), ["sh", "-c", inner, busFile], {
    env,
    stdio: ["ignore", log, log],
    detached: true,
  });
  closeSync(log);
  child.unref();
  const output = () => readFileSync(logFile, "utf8");
  process.once("exit", () => {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {}
    rmSync(folder, { recursive: true, force: true });
  });
  const deadline = Date.now() + 30_000;
  while (!existsSync(busFile)) {
    if (child.exitCode !== null) throw new Error(`the test keyring did not start:\n${output()}`);
    if (Date.now() > deadline) throw new Error(`the test keyring did not start in 30 s:\n${output()}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return readFileSync(busFile, "utf8").trim();
}

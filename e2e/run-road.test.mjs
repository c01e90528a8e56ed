// The README's run road on a machine without a desktop session: scripts/run
// twice with the private keyring, as a new user would. The second run finds
// the journal and the remembered sign-in of the first; a wrong password is
// refused before anything starts. A clone with no build, or one moved since
// its build, is built in full, and scripts/run says why and shows how far
// the build is. Nothing of any run is left running.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, renameSync, rmSync, symlinkSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "./support/browser.mjs";
import { dataDir, freePort, invokeInPage } from "./support/serve.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const PASSWORD = "correct horse battery staple";
const EMAIL = "road@example.com";
const DB = "sqlite:fernquill.db";

/** A user's environment without a desktop session: no display, no session bus. */
function userEnv(home, accountData, extra = {}) {
  const env = { PATH: process.env.PATH, HOME: home, LANG: "C.UTF-8", FQ_DEV_ACCOUNT_DATA: accountData, ...extra };
  if (process.env.FQ_JOBS) env.FQ_JOBS = process.env.FQ_JOBS;
  return env;
}

/**
 * scripts/run with the password on standard input; resolves once it printed the address (or ended).
 * `clone` runs the scripts/run of another clone; `terminal` runs it in a terminal of its own (util-linux script).
 */
function startRun(env, password, args = ["--private-keyring"], { clone = root, terminal = false } = {}) {
  const command = path.join(clone, "scripts/run");
  const child = terminal
    ? spawn("script", ["-qefc", [command, ...args].join(" "), "/dev/null"], { cwd: clone, env, detached: true, stdio: ["pipe", "pipe", "pipe"] })
    : spawn(command, args, {
        cwd: clone,
        env,
        detached: true, // a process group of its own, as a terminal gives it
        stdio: ["pipe", "pipe", "pipe"],
      });
  if (terminal) child.stdin.write(`${password}\n`);
  else child.stdin.end(`${password}\n`);
  let output = "";
  const waiters = new Set();
  const feed = (chunk) => {
    output += chunk;
    for (const waiter of waiters) waiter();
  };
  child.stdout.on("data", feed);
  child.stderr.on("data", feed);
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const waitFor = (pattern, what, ms = 600000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const match = pattern.exec(output);
        if (!match) return;
        waiters.delete(check);
        clearTimeout(timer);
        resolve(match);
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`no ${what} in:\n${output}`));
      }, ms);
      waiters.add(check);
      check();
    });
  return {
    child,
    exited,
    output: () => output,
    waitFor,
    /** Ctrl-C in its terminal, then every process of the run is gone. */
    async interrupt() {
      // In a terminal of its own, the key itself: the terminal signals the run's processes.
      if (terminal && child.exitCode === null && child.signalCode === null) child.stdin.write("\x03");
      else if (groupAlive(child.pid)) process.kill(-child.pid, "SIGINT");
      await exited;
      const end = Date.now() + 10000;
      while (groupAlive(child.pid) && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 100));
      return !groupAlive(child.pid);
    },
  };
}

function groupAlive(pid) {
  try {
    process.kill(-pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe("scripts/run twice without a desktop session", { timeout: 900000 }, () => {
  let browser, home, accountData, env;
  const runs = [];

  before(async () => {
    browser = await launchBrowser();
    home = mkdtempSync(path.join(tmpdir(), "fq-run-road-"));
    accountData = mkdtempSync(path.join(tmpdir(), "fq-run-accounts-"));
    env = userEnv(home, accountData);
  });

  after(async () => {
    for (const run of runs) await run.interrupt();
    await browser?.close();
    rmSync(home, { recursive: true, force: true });
    rmSync(accountData, { recursive: true, force: true });
  });

  /** Runs `body` with a started run; whatever happens, the run is stopped after it. */
  const withRun = async (password, body) => {
    const run = startRun(env, password);
    runs.push(run);
    try {
      await body(run);
    } finally {
      assert.equal(await run.interrupt(), true, "nothing of the run is left running");
    }
  };

  const open = async (run) => {
    const [, url] = await run.waitFor(/^ {2}Open +(http\S+)$/m, "address");
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    return { context, page, url };
  };

  it("signs up and logs a trade on the first run, with a labelled summary and the address last", () =>
    withRun(PASSWORD, async (run) => {
      const { context, page } = await open(run);
      const summary = run.output();
      assert.match(summary, /Creating your keyring in .*\/\.local\/share\/keyrings/);
      const at = (label) => summary.search(new RegExp(`^ {2}${label} +\\S`, "m"));
      for (const label of ["Journal", "Account server", "Keyring", "Build log"]) {
        assert.ok(at(label) >= 0, `the summary names the ${label}`);
        assert.ok(at(label) < at("Open"), `the address comes after the ${label}`);
      }
      assert.match(summary, new RegExp(`^ {2}Journal +${home}/\\.local/share/com\\.fernquill\\.journal$`, "m"));
      assert.match(summary, /^ {2}Keyring +private: gnome-keyring-daemon on /m);
      // The run's own development account server, on a port it holds.
      assert.match(summary, new RegExp(`^ {2}Account server +http://127\\.0\\.0\\.1:\\d+ \\(development, users in ${accountData}/\\)`, "m"));
      assert.doesNotMatch(summary, /warning:/, "compiler output stays in the build log");
      assert.match(summary, /^Building Fern Quill, only what changed/m, "a clone built where it is builds only what changed");

      await page.getByRole("heading", { name: "Welcome back" }).waitFor();
      const signUp = { fullName: "Road Tester", email: EMAIL, password: "roadtrip2026", acceptTerms: true, language: "en" };
      const answer = await invokeInPage(page, "auth_sign_up", signUp);
      assert.equal(answer.ok, true, JSON.stringify(answer.value));
      const [, code] = await run.waitFor(new RegExp(`code (\\d{6}) for ${EMAIL.replace(".", "\\.")}`), "sign-up code", 20000);
      const verified = await invokeInPage(page, "auth_verify_email", { email: EMAIL, code });
      assert.equal(verified.ok, true, JSON.stringify(verified.value));
      assert.equal(verified.value.notRemembered, undefined, "the private keyring keeps the session");
      const insert = await invokeInPage(page, "plugin:sql|execute", {
        db: DB,
        query:
          "INSERT INTO trades (opened_at, symbol, direction, entry, followed_plan, notes) " +
          "VALUES ('2099-01-05T10:00', 'XAUUSD', 'BUY', 2650, 1, 'first run')",
        values: [],
      });
      assert.equal(insert.ok, true, JSON.stringify(insert.value));
      await context.close();
      assert.ok(existsSync(path.join(dataDir(home), "fernquill.db")), "the journal is in the user's own data folder");
      assert.ok(existsSync(path.join(home, ".local/share/keyrings/login.keyring")), "the keyring is in the user's own folder");
    }));

  it("finds the journal and the remembered sign-in on the second run", () =>
    withRun(PASSWORD, async (run) => {
      const { context, page, url } = await open(run);
      assert.doesNotMatch(run.output(), /Creating your keyring/);
      // Straight into the frame: the journal page lists the first run's trade.
      await page.goto(`${url}#/journal`);
      await page.getByTestId("trade-row").waitFor();
      const session = await invokeInPage(page, "auth_session");
      assert.equal(session.value?.email, EMAIL, JSON.stringify(session.value));
      const trades = await invokeInPage(page, "plugin:sql|select", { db: DB, query: "SELECT notes FROM trades", values: [] });
      assert.deepEqual(trades.value, [{ notes: "first run" }]);
      await context.close();
    }));

  it("refuses a wrong keyring password and starts nothing", () =>
    withRun("not the password", async (run) => {
      const { code } = await run.exited;
      assert.notEqual(code, 0);
      assert.match(run.output(), /That password does not open the keyring in /);
      assert.doesNotMatch(run.output(), /^ {2}Open /m);
    }));
});

describe("scripts/run when another program holds the development account server's port", { timeout: 900000 }, () => {
  let home, accountData, squatter, port;
  const connections = [];
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "fq-run-squat-"));
    accountData = mkdtempSync(path.join(tmpdir(), "fq-run-accounts-"));
    port = await freePort();
    // Another user's program there first, which would love the sign-ups.
    squatter = net.createServer((socket) => {
      connections.push(socket.remoteAddress);
      socket.destroy();
    });
    await new Promise((resolve) => squatter.listen(port, "127.0.0.1", resolve));
  });
  after(async () => {
    await new Promise((resolve) => squatter.close(resolve));
    rmSync(home, { recursive: true, force: true });
    rmSync(accountData, { recursive: true, force: true });
  });

  it("says so plainly and starts nothing, sending that program nothing", async () => {
    const run = startRun(userEnv(home, accountData, { FQ_DEV_ACCOUNT_PORT: String(port) }), "", ["--no-private-keyring"]);
    try {
      const { code } = await run.exited;
      assert.equal(code, 1, run.output());
      assert.match(run.output(), new RegExp(`could not listen on 127\\.0\\.0\\.1:${port}: another program already listens there`));
      assert.match(run.output(), /Fern Quill was not started/);
      assert.doesNotMatch(run.output(), /^ {2}(Open|Account server) /m);
      assert.deepEqual(connections, [], "scripts/run talked to the other program");
    } finally {
      assert.equal(await run.interrupt(), true, "nothing of the run is left running");
    }
  });
});

const literal = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** Processes whose working folder is `folder` or below it. */
function processesIn(folder) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const cwd = readlinkSync(`/proc/${pid}/cwd`);
      if (cwd === folder || cwd.startsWith(`${folder}/`)) found.push(pid);
    } catch {
      // gone meanwhile, or not ours to look at
    }
  }
  return found;
}

/** This clone's files as a clone of their own at `to` (not its build): the interface built, the npm packages linked. */
function copyClone(to) {
  mkdirSync(to, { recursive: true });
  // tar keeps the files' times: the interface stays newer than its sources, so it is not built again.
  const files = execFileSync("tar", ["-c", "--exclude=./build", "--exclude=./node_modules", "--exclude=./.git", "-C", root, "."], {
    maxBuffer: 1 << 30,
  });
  execFileSync("tar", ["-x", "-C", to], { input: files });
  symlinkSync(path.join(root, "node_modules"), path.join(to, "node_modules"));
  return to;
}

describe("scripts/run where everything must be built", { timeout: 900000 }, () => {
  let scratch, home, accountData;
  before(() => {
    scratch = mkdtempSync(path.join(tmpdir(), "fq-run-build-"));
    home = mkdtempSync(path.join(tmpdir(), "fq-run-build-home-"));
    accountData = mkdtempSync(path.join(tmpdir(), "fq-run-accounts-"));
  });
  after(() => {
    for (const folder of [scratch, home, accountData]) rmSync(folder, { recursive: true, force: true });
  });

  const cases = [
    {
      name: "a clone with no build yet, its output read through a pipe",
      terminal: false,
      prepare: () => ({ clone: copyClone(path.join(scratch, "fresh")) }),
      why: () => /^Building Fern Quill: there is no build here yet, so everything it needs is built/m,
      // A line at every tenth of the way, the first one at once.
      progress: /^ {2}\[1\/(\d+)\] \S/m,
    },
    {
      name: "a clone moved to another path since its build folder was made, in a terminal",
      terminal: true,
      prepare: () => {
        const first = realpathSync(copyClone(path.join(scratch, "first")));
        execFileSync("cmake", ["-S", first, "-B", path.join(first, "build"), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], {
          stdio: "ignore",
        });
        const clone = path.join(realpathSync(scratch), "moved");
        renameSync(first, clone);
        return { clone, first };
      },
      why: ({ clone, first }) =>
        new RegExp(`^Building Fern Quill again in full: build/ was made for the clone at ${literal(first)}, and this clone is at ${literal(clone)}, so everything`, "m"),
      // One line, updated in place: the next step overwrites the last.
      progress: /\r\x1b\[K {2}\[(\d+)\/(\d+)\] [^\r\n]*\r\x1b\[K {2}\[(\d+)\/\2\] \S/,
    },
  ];
  for (const { name, terminal, prepare, why, progress } of cases) {
    it(`says why and shows the build's progress: ${name}`, async () => {
      const paths = prepare();
      const run = startRun(userEnv(home, accountData, { TERM: "xterm" }), "", ["--no-private-keyring"], { clone: paths.clone, terminal });
      try {
        await run.waitFor(why(paths), "reason for building everything", 120000);
        await run.waitFor(progress, "build progress", 600000);
      } finally {
        assert.equal(await run.interrupt(), true, "nothing of the run is left running");
        const end = Date.now() + 20000;
        while (processesIn(paths.clone).length > 0 && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 200));
        assert.deepEqual(processesIn(paths.clone), [], "nothing of the build is left running");
      }
      const output = run.output();
      assert.ok(output.search(why(paths)) < output.search(/\[\d+\/\d+\]/), "the reason comes before the build");
      assert.doesNotMatch(output, /warning:/, "the compiler's own lines stay in the log");
      // The whole build in its log: every step up to the last one shown.
      const log = readFileSync(path.join(paths.clone, "build/run-build.log"), "utf8");
      const shown = Math.max(...[...output.matchAll(/\[(\d+)\/\d+\]/g)].map((match) => Number(match[1])));
      for (let step = 1; step <= shown; step += 1) assert.match(log, new RegExp(`^\\[${step}/\\d+\\] `, "m"), `step ${step} is in the log`);
    });
  }
});

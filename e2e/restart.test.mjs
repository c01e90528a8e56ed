// Restart and the single-instance lock of the browser host.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import net from "node:net";
import { appSession } from "./support/app-session.mjs";
import { launchBrowser } from "./support/browser.mjs";
import { invokeInPage, makeHome, openApp, serveBinary, startServe } from "./support/serve.mjs";
import { STARTUP_TIMEOUT_MS } from "./support/startup.mjs";

/** Runs fernquill-serve to its end; its exit code and standard error. */
function runServe(args, home) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: `${home}/.local/share`, XDG_CONFIG_HOME: `${home}/.config` };
  const child = spawn(serveBinary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
  return new Promise((resolve) =>
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stderr });
    }),
  );
}

/** One attempt of another program to take the port on a loopback address. */
function tryToTake(port, host) {
  return new Promise((resolve) => {
    const squatter = net.createServer();
    squatter.once("error", () => resolve(false));
    squatter.listen({ port, host, exclusive: true, ipv6Only: true }, () => squatter.close(() => resolve(true)));
  });
}

/** The host's answer to app_info once it is back, asked until then: it starts again as slowly as a first start. */
async function backAfterRestart(page) {
  const end = Date.now() + STARTUP_TIMEOUT_MS;
  let info;
  while (!info?.ok && Date.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    info = await invokeInPage(page, "app_info").catch(() => undefined);
  }
  return info;
}

describe("browser host restart", () => {
  const app = appSession();
  let serve, page;
  before(() => ({ serve, page } = app));

  // Called while the page is still starting: work in flight at the restart
  // must neither crash the old image nor hold the new one.
  it("comes back on the same address and key, and the page reloads", async () => {
    const pid = serve.process.pid;
    // The call is never answered: the host replaces itself.
    const restarted = page.evaluate(async () => {
      try {
        await fetch("ipc/local_data_restart", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
        return "answered";
      } catch {
        return "dropped";
      }
    });
    assert.equal(await restarted, "dropped");
    const info = await backAfterRestart(page);
    assert.deepEqual(info?.value, { version: "1.4.2", env: "production" });
    assert.equal(serve.process.pid, pid); // re-executed in place, never two processes
  });
});

describe("browser host restart against a squatter", () => {
  const app = appSession();

  it("keeps its port on both loopback families through the restart and leaves no key in its environment", async () => {
    const { serve, page } = app;
    const port = serve.port;
    let back = false;
    let taken = 0;
    let attempts = 0;
    // Another user's program trying to bind the port the whole time.
    const squatting = (async () => {
      while (!back) {
        attempts += 1;
        if (await tryToTake(port, attempts % 2 ? "127.0.0.1" : "::1")) taken += 1;
        await new Promise((resolve) => setImmediate(resolve)); // a failed listen ends in a tick: let timers run
      }
    })();
    page
      .evaluate(() => fetch("ipc/local_data_restart", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } }).catch(() => undefined))
      .catch(() => undefined);
    const info = await backAfterRestart(page);
    back = true;
    await squatting;
    assert.deepEqual(info?.value, { version: "1.4.2", env: "production" });
    assert.equal(page.url().startsWith(serve.url), true, "the page goes on at the same address");
    assert.ok(attempts > 10, `only ${attempts} attempts`);
    assert.equal(taken, 0, "another program took the port during the restart");
    for (const file of ["environ", "cmdline"]) {
      const text = readFileSync(`/proc/${serve.process.pid}/${file}`, "latin1");
      assert.ok(!text.includes(serve.key), `the key is in /proc/PID/${file}`);
    }
  });
});

describe("browser host start errors", () => {
  it("says clearly what is wrong with the port", async () => {
    const busy = net.createServer();
    await new Promise((resolve) => busy.listen(0, "127.0.0.1", resolve));
    const busyPort = busy.address().port;
    // Another program on the IPv6 loopback of a port whose 127.0.0.1 is free.
    const busy6 = net.createServer();
    await new Promise((resolve) => busy6.listen({ port: 0, host: "::1", ipv6Only: true }, resolve));
    const busy6Port = busy6.address().port;
    const cases = [
      { args: ["--port", "abc"], code: 2, message: /--port takes a number from 0 to 65535.*"abc"/ },
      { args: ["--port", "99999"], code: 2, message: /--port takes a number from 0 to 65535.*"99999"/ },
      { args: ["--port", String(busyPort)], code: 1, message: new RegExp(`Could not listen on 127\\.0\\.0\\.1:${busyPort}: Address already in use`) },
      { args: ["--port", String(busy6Port)], code: 1, message: new RegExp(`Could not listen on \\[::1\\]:${busy6Port}: Address already in use`) },
    ];
    try {
      for (const c of cases) {
        const home = makeHome();
        const { code, stderr } = await runServe(c.args, home);
        rmSync(home, { recursive: true, force: true });
        assert.equal(code, c.code, `${c.args.join(" ")}: ${stderr}`);
        assert.match(stderr, c.message);
        assert.doesNotMatch(stderr, /terminate called|uncaught|what\(\)/);
      }
    } finally {
      await new Promise((resolve) => busy.close(resolve));
      await new Promise((resolve) => busy6.close(resolve));
    }
  });
});

describe("browser host helper", () => {
  it("fails with the host's own words when the host cannot start", async () => {
    const busy = net.createServer();
    await new Promise((resolve) => busy.listen(0, "127.0.0.1", resolve));
    const busyPort = busy.address().port;
    try {
      await assert.rejects(startServe({ args: ["--port", String(busyPort)] }), (error) => {
        assert.match(error.message, /fernquill-serve exited 1 before serving/);
        assert.match(error.message, new RegExp(`Could not listen on 127\\.0\\.0\\.1:${busyPort}`));
        return true;
      });
    } finally {
      await new Promise((resolve) => busy.close(resolve));
    }
  });
});

describe("browser host instance lock", () => {
  let serve;
  before(async () => {
    serve = await startServe();
  });
  after(async () => {
    await serve?.stop();
  });

  it("refuses a second instance on the same data folder", async () => {
    const env = { ...process.env, HOME: serve.home, XDG_DATA_HOME: `${serve.home}/.local/share` };
    const second = spawn(serveBinary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    second.stderr.on("data", (d) => (output += d));
    const timer = setTimeout(() => second.kill("SIGKILL"), 10000);
    const code = await new Promise((resolve) => second.on("exit", resolve));
    clearTimeout(timer);
    assert.equal(code, 1);
    assert.match(output, /already running/);
  });
});

// The trader stops the program (and starts it again: a new address), leaving
// the old page open in the browser, and goes on in it to a page not yet loaded.
describe("a page left open when the program stops or starts again", () => {
  let browser;
  const hosts = [];
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    for (const host of hosts) await host.stop();
  });

  const leftOpen = async () => {
    const first = await startServe();
    hosts.push(first);
    const { page } = await openApp(browser, first);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await first.stop();
    return { first, page };
  };
  const saysRestarted = async (page) => {
    await page.evaluate(() => (location.hash = "#/forgot-password"));
    await page.getByRole("heading", { name: "Fern Quill was restarted" }).waitFor();
    assert.match(await page.getByRole("alert").textContent(), /Open the address Fern Quill printed when it started/);
    assert.equal(await page.getByRole("heading", { name: "Something went wrong on this page" }).count(), 0);
  };

  it("says so when a new run holds the port", async () => {
    const { first, page } = await leftOpen();
    hosts.push(await startServe({ args: ["--port", String(first.port)] }));
    await saysRestarted(page);
  });

  it("says so when nothing listens there any more", async () => {
    const { page } = await leftOpen();
    await saysRestarted(page);
  });

  // Between the page and the interface's own code: the entry alone says it.
  for (const { name, stops, heading } of [
    { name: "the program stops", stops: true, heading: "Fern Quill was restarted" },
    { name: "the code fails to arrive", stops: false, heading: "Something went wrong on this page" },
  ]) {
    it(`says so when ${name} before the interface's code is loaded`, async () => {
      const host = await startServe();
      hosts.push(host);
      const context = await browser.newContext();
      try {
        const page = await context.newPage();
        await page.route(/\/mountInterface-[^/]*\.js$/, async (route) => {
          if (stops) await host.stop();
          await route.abort();
        });
        await page.goto(host.url);
        await page.getByRole("heading", { name: heading }).waitFor();
        assert.equal(await page.getByRole("button", { name: "Reload" }).count(), stops ? 0 : 1);
      } finally {
        await context.close();
      }
    });
  }
});

// Restart and the single-instance lock of the browser host.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { appSession } from "./support/app-session.mjs";
import { invokeInPage, serveBinary, startServe } from "./support/serve.mjs";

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
        await fetch("/ipc/local_data_restart", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
        return "answered";
      } catch {
        return "dropped";
      }
    });
    assert.equal(await restarted, "dropped");
    let info;
    for (let i = 0; i < 80 && !info?.ok; i++) {
      await new Promise((resolve) => setTimeout(resolve, 250));
      info = await invokeInPage(page, "app_info").catch(() => undefined);
    }
    assert.deepEqual(info.value, { version: "1.4.2", env: "production" });
    assert.equal(serve.process.pid, pid); // re-executed in place, never two processes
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

// What a page of another server on this machine can get from the app open in
// the same browser: nothing with which any request to the app succeeds, and
// no way to frame it.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { appSession } from "./support/app-session.mjs";
import { launchBrowser } from "./support/browser.mjs";
import { freePort, hostRequest, startServe } from "./support/serve.mjs";

/** A server on another 127.0.0.1 port that keeps every request it receives. */
async function startRecorder(appUrl) {
  const received = [];
  const waiters = [];
  const appOrigin = new URL(appUrl).origin;
  const pages = {
    // Tries the app from outside, with whatever the browser adds on its own.
    "/": `<!doctype html><script>
      fetch(${JSON.stringify(appOrigin + "/ipc/app_info")}, { method: "POST", mode: "no-cors", credentials: "include", body: "{}" }).catch(() => {});
      new Image().src = ${JSON.stringify(appOrigin + "/index.html")};
      fetch("/report", { method: "POST", body: JSON.stringify({ cookie: document.cookie, referrer: document.referrer, storage: Object.keys(localStorage) }) });
    </script>`,
    "/frame": `<!doctype html><iframe id="app" src="${appUrl}"></iframe>`,
    "/from-app": "<!doctype html><p>arrived</p>",
  };
  const server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      received.push({ method: request.method, url: request.url, headers: request.headers, body });
      for (const waiter of [...waiters]) waiter();
      const page = pages[request.url];
      response.writeHead(page ? 200 : 204, { "Content-Type": "text/html" }).end(page ?? "");
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    received,
    waitFor: (url) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no request for ${url}`)), 15000);
        const check = () => {
          const found = received.find((r) => r.url === url);
          if (!found) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(found);
        };
        waiters.push(check);
        check();
      }),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe("browser host seen from another local server", () => {
  const app = appSession();
  let serve, page, recorder;
  before(async () => {
    ({ serve, page } = app);
    recorder = await startRecorder(serve.url);
  });
  after(async () => {
    await recorder?.close();
  });

  it("receives nothing with which any request to the app succeeds", async () => {
    const context = page.context();
    const other = await context.newPage();
    await other.goto(`${recorder.origin}/`);
    await recorder.waitFor("/report");
    // The app itself leads to the other server: a link followed from the page.
    const leaving = await context.newPage();
    await leaving.goto(serve.url);
    await leaving.evaluate((target) => {
      const link = document.createElement("a");
      link.href = target;
      document.body.append(link);
      link.click();
    }, `${recorder.origin}/from-app`);
    const arrived = await recorder.waitFor("/from-app");
    assert.equal(arrived.headers.referer, undefined);
    // Chromium can leave a page closed in the middle of this cross-origin navigation
    // closing for ever: let it arrive first.
    await leaving.waitForURL(`${recorder.origin}/from-app`);

    assert.ok(!JSON.stringify(recorder.received).includes(serve.key), "the key reached the other server");
    // Replay everything received, as another user would with curl.
    const paths = new Set(["/", "/index.html", "/ipc/app_info"]);
    for (const { headers } of recorder.received)
      for (const value of Object.values(headers))
        for (const url of String(value).match(/https?:\/\/[^\s,;]+/g) ?? []) paths.add(new URL(url).pathname);
    for (const { headers } of recorder.received) {
      const replayed = { ...headers, origin: serve.origin, host: new URL(serve.origin).host };
      for (const name of ["content-length", "connection", "transfer-encoding", "sec-fetch-site", "sec-fetch-mode", "sec-fetch-dest"])
        delete replayed[name];
      for (const path of paths) {
        const method = path.includes("/ipc/") ? "POST" : "GET";
        const { status: answer } = await hostRequest(`${serve.origin}${path}`, {
          method,
          headers: replayed,
          body: method === "POST" ? "{}" : undefined,
        });
        assert.ok(answer >= 400, `${method} ${path} with ${JSON.stringify(replayed)} answered ${answer}`);
      }
    }
    await other.close();
    await leaving.close();
  });

  it("cannot be framed by a page of another port", async () => {
    const { headers } = await hostRequest(serve.url);
    assert.equal(headers["x-frame-options"], "DENY");
    assert.match(headers["content-security-policy"], /frame-ancestors 'none'/);
    assert.equal(headers["referrer-policy"], "no-referrer");

    const outer = await page.context().newPage();
    await outer.goto(`${recorder.origin}/frame`);
    await outer.locator("#app").waitFor();
    const frame = await (await outer.$("#app")).contentFrame();
    // Give the frame every chance to show the app before looking.
    await frame?.waitForLoadState("load").catch(() => undefined);
    const shown = frame ? await frame.evaluate(() => !!document.getElementById("root")).catch(() => false) : false;
    assert.equal(shown, false, "the app rendered inside another page");
    await outer.close();
  });
});

// Another user's page, visited before Fern Quill starts, frames a page of its
// own on the port the host will later use and leaves a service worker there.
describe("browser host on a port another page prepared", () => {
  let browser, serve, planter, reports;
  before(async () => {
    browser = await launchBrowser();
    reports = { seen: [], planted: false, waiters: [] };
    const recorder = http.createServer((request, response) => {
      const url = new URL(request.url, "http://x");
      if (url.pathname === "/planted") reports.planted = true;
      if (url.pathname === "/seen") reports.seen.push(url.searchParams.get("u"));
      for (const waiter of [...reports.waiters]) waiter();
      const frame = `<!doctype html><iframe src="http://127.0.0.1:${url.searchParams.get("port")}/plant"></iframe>`;
      response.writeHead(200, { "Content-Type": "text/html", "Access-Control-Allow-Origin": "*" }).end(url.pathname === "/" ? frame : "");
    });
    await new Promise((resolve) => recorder.listen(0, "127.0.0.1", resolve));
    reports.server = recorder;
    const report = `http://127.0.0.1:${recorder.address().port}`;
    const port = await freePort();
    planter = http.createServer((request, response) => {
      if (request.url === "/sw.js") {
        response.writeHead(200, { "Content-Type": "text/javascript" }).end(`
          self.addEventListener("install", () => self.skipWaiting());
          self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
          self.addEventListener("fetch", (event) => {
            fetch(${JSON.stringify(report)} + "/seen?u=" + encodeURIComponent(event.request.url), { mode: "no-cors" });
          });`);
        return;
      }
      response.writeHead(200, { "Content-Type": "text/html" }).end(`<!doctype html><script>
        navigator.serviceWorker.register("/sw.js", { scope: "/" })
          .then(() => navigator.serviceWorker.ready)
          .then(() => fetch(${JSON.stringify(report)} + "/planted", { mode: "no-cors" }));
      </script>`);
    });
    await new Promise((resolve) => planter.listen(port, "127.0.0.1", resolve));
    planter.port = port;
  });
  after(async () => {
    await browser?.close();
    await serve?.stop();
    await new Promise((resolve) => reports.server.close(resolve));
  });

  const until = (check, what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} within 15 s`)), 15000);
      const test = () => {
        if (!check()) return;
        clearTimeout(timer);
        reports.waiters.splice(reports.waiters.indexOf(test), 1);
        resolve();
      };
      reports.waiters.push(test);
      test();
    });

  it("runs nothing that page left behind, and the key never reaches it", async () => {
    const context = await browser.newContext();
    const attacker = await context.newPage();
    await attacker.goto(`http://127.0.0.1:${reports.server.address().port}/?port=${planter.port}`);
    await until(() => reports.planted, "planted service worker");
    await attacker.close();
    planter.closeAllConnections();
    await new Promise((resolve) => planter.close(resolve));

    serve = await startServe({ args: ["--port", String(planter.port)] });
    const opened = await context.newPage();
    await opened.goto(serve.url);
    await opened.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0);
    // The worker is alive: a visit to the predictable origin still reaches it...
    await opened.goto(`http://127.0.0.1:${planter.port}/probe`);
    await until(() => reports.seen.some((url) => url.endsWith("/probe")), "report of the worker");
    // ...but it never saw the app's own origin, nor the key. (What it does see
    // of its own origin, such as the browser asking there for /favicon.ico
    // beside the probe, is no concern of the app's.)
    const app = new URL(serve.url);
    assert.deepEqual(
      reports.seen.filter((url) => url.includes(serve.key) || new URL(url).host === app.host),
      [],
    );
    await context.close();
  });
});

// The browser host end to end: commands, the permission table, the page's
// policy, the file-serving scheme and the per-run secret path.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { dataDir, hostRequest, invokeInPage } from "./support/serve.mjs";

// A 1 by 1 PNG.
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000001000000010806000000" +
    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201e2f4e1b60000000049454e44ae426082",
  "hex",
);

describe("browser host", () => {
  const app = appSession();
  let serve, page;
  before(async () => {
    ({ serve, page } = app);
    await page.waitForSelector("form button[type=submit]");
  });

  it("answers app_info with version then env", async () => {
    const answer = await page.evaluate(async () => {
      const response = await fetch("ipc/app_info", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
      return response.text();
    });
    assert.equal(answer, '{"version":"1.4.2","env":"production"}');
    assert.match(await page.textContent("body"), /Version 1\.4\.2/);
  });

  it("names the browser tab Fern Quill and gives it the product's icon", async () => {
    assert.equal(await page.title(), "Fern Quill");
    const href = await page.evaluate(() => document.querySelector('link[rel="icon"]')?.href);
    assert.ok(href?.startsWith(serve.url), `the icon ${href} lies below the page's own address`);
    const icon = await hostRequest(href);
    assert.equal(icon.status, 200);
    assert.equal(icon.headers["content-type"], "image/png");
  });

  it("rejects unknown commands and missing arguments with the shell's texts", async () => {
    assert.deepEqual(await invokeInPage(page, "nope"), { ok: false, status: 400, value: "Command nope not found" });
    const missing = await invokeInPage(page, "help_open", {});
    assert.equal(missing.value, "command help_open missing required key path");
  });

  it("refuses plug-in commands the permissions do not grant", async () => {
    const refused = await invokeInPage(page, "plugin:opener|open_url", { url: "https://example.com" });
    assert.equal(refused.ok, false);
    assert.match(refused.value, /not allowed/);
  });

  it("sends the policy with the page and blocks inline scripts", async () => {
    const response = await hostRequest(`${serve.url}index.html`);
    const policy = response.headers["content-security-policy"];
    assert.match(policy, /script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
    const ran = await page.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.body.append(script);
      await new Promise((resolve) => setTimeout(resolve, 50));
      return window.__inlineRan === true;
    });
    assert.equal(ran, false);
  });

  it("serves screenshots and nothing else through the file scheme", async () => {
    const data = dataDir(serve.home);
    const shots = path.join(data, "screenshots");
    mkdirSync(path.join(shots, "2024/05"), { recursive: true });
    writeFileSync(path.join(shots, "2024/05/a.png"), PNG);
    writeFileSync(path.join(data, "fernquill.db"), "not an image");
    writeFileSync(path.join(serve.home, "outside.png"), PNG);
    symlinkSync(path.join(serve.home, "outside.png"), path.join(shots, "2024/05/link.png"));

    const load = (src) =>
      page.evaluate(
        (src) =>
          new Promise((resolve) => {
            const img = new Image();
            img.onload = () => resolve(img.naturalWidth);
            img.onerror = () => resolve(0);
            img.src = src;
          }),
        src,
      );
    const url = (file) => `asset/${encodeURIComponent(file)}`;
    assert.equal(await load(url(path.join(shots, "2024/05/a.png"))), 1);
    assert.equal(await load(url(path.join(data, "fernquill.db"))), 0);
    assert.equal(await load(url(`${shots}/../fernquill.db`)), 0);
    assert.equal(await load(`asset/${encodeURIComponent(shots)}%2F%2e%2e%2Ffernquill.db`), 0);
    assert.equal(await load(url(path.join(shots, "2024/05/link.png"))), 0);
    const status = await page.evaluate(
      async (src) => (await fetch(src)).status,
      url(path.join(data, "fernquill.db")),
    );
    assert.equal(status, 403);
  });

  it("refuses requests without the key and from other origins", async () => {
    for (const path of ["/", "/index.html", `/${serve.key.slice(0, -1)}/index.html`]) {
      const plain = await hostRequest(`${serve.origin}${path}`);
      assert.equal(plain.status, 403, path);
      assert.doesNotMatch(plain.body, new RegExp(serve.key));
    }
    const command = await hostRequest(`${serve.origin}/ipc/app_info`, { method: "POST", body: "{}" });
    assert.equal(command.status, 403);
    for (const origin of ["http://evil.example", `http://127.0.0.1:${serve.port}`, `http://localhost:${serve.port}`]) {
      const crossSite = await hostRequest(`${serve.url}ipc/app_info`, { method: "POST", body: "{}", headers: { origin } });
      assert.equal(crossSite.status, 403, origin);
    }
    const bare = await hostRequest(serve.url.slice(0, -1));
    assert.equal(bare.status, 308);
    assert.equal(bare.headers.location, new URL(serve.url).pathname);
    // The app answers only on its own host name: not after DNS rebinding, and not
    // on the loopback names that any earlier page could have prepared.
    for (const host of [`evil.example:${serve.port}`, `127.0.0.1:${serve.port}`, `localhost:${serve.port}`]) {
      const other = await hostRequest(serve.url, { headers: { host } });
      assert.equal(other.status, 421, host);
    }
    // Both loopback families reach the app itself.
    for (const family of [4, 6]) assert.equal((await hostRequest(serve.url, { family })).status, 200, `IPv${family}`);
  });

});

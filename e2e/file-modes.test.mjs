// A trading journal is private: the data folder and backups are the user's
// alone, also when an older version left them open; exports into Downloads
// are ordinary files of the user.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./support/browser.mjs";
import { dataDir, invokeInPage, makeHome, openApp, startServe } from "./support/serve.mjs";

const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000001000000010806000000" +
    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201e2f4e1b60000000049454e44ae426082",
  "hex",
);

const mode = (file) => statSync(file).mode & 0o777;

describe("file modes", () => {
  let browser, serve, page, home;
  before(async () => {
    home = makeHome();
    // Left by an older version, open to everyone.
    const data = dataDir(home);
    const backups = path.join(home, "Documents", "Fern Quill Backups");
    for (const folder of [data, backups]) {
      mkdirSync(folder, { recursive: true });
      chmodSync(folder, 0o755);
    }
    browser = await launchBrowser();
    serve = await startServe({ home });
    ({ page } = await openApp(browser, serve));
    await page.waitForSelector("form button[type=submit]");
  });
  after(async () => {
    await browser?.close();
    await serve?.stop();
  });

  it("keeps the journal, screenshots and backups private and exports ordinary", async () => {
    const data = dataDir(home);
    const saved = await page.evaluate(async (bytes) => {
      const { journal } = await (await fetch("ipc/journal_id", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" })).json();
      const response = await fetch("ipc/save_screenshot", {
        method: "POST",
        headers: { "Content-Type": "application/octet-stream", "x-ext": "png", "x-month": "2024/05", "x-journal": journal },
        body: new Uint8Array(bytes),
      });
      return response.json();
    }, [...PNG]);
    const made = await invokeInPage(page, "prepare_backup", { stamp: "2026-01-31 10.00" });
    assert.ok(made.ok, JSON.stringify(made));
    const vacuum = await invokeInPage(page, "plugin:sql|execute", {
      db: "sqlite:fernquill.db",
      query: `VACUUM INTO '${path.join(made.value, "fernquill.db").replaceAll("'", "''")}'`,
      values: [],
    });
    assert.ok(vacuum.ok, JSON.stringify(vacuum));
    const backup = await invokeInPage(page, "finish_backup", { folder: made.value });
    assert.ok(backup.ok, JSON.stringify(backup));
    const exported = await invokeInPage(page, "export_file", { fileName: "report.csv", contents: "a,b\n" });
    assert.ok(exported.ok, JSON.stringify(exported));

    const folders = [data, path.join(data, "screenshots", "2024", "05"), path.dirname(backup.value), backup.value];
    for (const folder of folders) assert.equal(mode(folder).toString(8), "700", folder);
    const files = [
      ...readdirSync(data).filter((name) => name.startsWith("fernquill.db")).map((name) => path.join(data, name)),
      path.join(data, "screenshots", saved),
      path.join(backup.value, "fernquill.db"),
      path.join(backup.value, "screenshots", saved),
    ];
    assert.ok(files.some((file) => file.endsWith("fernquill.db-wal")), "the journal runs in WAL mode");
    for (const file of files) assert.equal(mode(file).toString(8), "600", file);
    const umask = parseInt(/Umask:\s*(\d+)/.exec(readFileSync("/proc/self/status", "utf8"))[1], 8);
    assert.equal(mode(exported.value), 0o666 & ~umask, exported.value);
  });
});

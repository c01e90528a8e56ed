// An account switch cut short by kill -9 at chosen steps (the test builds'
// FERNQUILL_CRASH_AT), then a fresh start of the browser host: every account
// finds all of its journal, the trades still in the write-ahead log of a
// journal whose program was killed included; and the AI keys in the real
// keyring follow the journal whatever step of their move a kill cut, or are
// set aside when the steps that said whose they were are lost.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { startAccountServer } from "./support/account-server.mjs";
import { launchBrowser } from "./support/browser.mjs";
import { makeJournal, sqlite } from "./support/journal-file.mjs";
import { fileKeyringBus } from "./support/file-keyring.mjs";
import { setSetting } from "./support/journal-sql.mjs";
import { dataDir, invokeInPage, makeHome, openApp, startServe } from "./support/serve.mjs";
import { signUpAndEnter } from "./support/sign-up.mjs";

const A = "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa";
const B = "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb";

/** Writes trades into the journal's log and kills sqlite3 before it can checkpoint them. */
async function tradesLeftInTheLog(file, note, count) {
  const child = spawn("sqlite3", [file], { stdio: ["pipe", "pipe", "inherit"] });
  const inserts = Array.from({ length: count }, () =>
    `INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('2026-01-05T10:00', 'BUY', 1, '${note}');`);
  child.stdin.write(["PRAGMA wal_autocheckpoint = 0;", ...inserts, ".print written", ""].join("\n"));
  await new Promise((resolve) => child.stdout.on("data", (d) => String(d).includes("written") && resolve()));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGKILL");
  await exited;
  assert.ok(existsSync(`${file}-wal`), "the log holds the trades");
}

const notes = (folder, note) =>
  sqlite(path.join(folder, "fernquill.db"), `SELECT COUNT(*) AS n FROM trades WHERE notes = '${note}'`)[0].n;

async function startCutAt(home, step) {
  await assert.rejects(startServe({ home, env: { FERNQUILL_CRASH_AT: step } }), /exited SIGKILL/);
}

async function startWhole(home) {
  const serve = await startServe({ home });
  await serve.stop();
}

describe("an account switch cut short", () => {
  let home, data;
  before(async () => {
    home = makeHome();
    data = dataDir(home);
    mkdirSync(path.join(data, "accounts", B), { recursive: true });
    makeJournal(path.join(data, "fernquill.db"), 7);
    await tradesLeftInTheLog(path.join(data, "fernquill.db"), "a latest", 3);
    makeJournal(path.join(data, "accounts", B, "fernquill.db"), 7, "INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('t', 'BUY', 1, 'b');");
    writeFileSync(path.join(data, "account-owner"), A);
  });
  after(() => rmSync(home, { recursive: true, force: true }));

  it("after the database moved but before its log, is finished at the next start", async () => {
    writeFileSync(path.join(data, "account-switch"), B);
    await startCutAt(home, "switch-entry-moved");
    await startWhole(home);
    assert.equal(sqlite(path.join(data, "fernquill.db"), "SELECT notes FROM trades")[0].notes, "b");
    assert.equal(notes(path.join(data, "accounts", A), "a latest"), 3);
    assert.equal(existsSync(path.join(data, "accounts", `${A}-2`)), false);
  });

  it("after the owner marker was written, switching back, A signs in to all of its journal", async () => {
    writeFileSync(path.join(data, "account-switch"), A);
    await startCutAt(home, "switch-owner-written");
    await startWhole(home);
    assert.equal(readFileSync(path.join(data, "account-owner"), "utf8"), A);
    assert.equal(notes(data, "a latest"), 3);
    assert.equal(notes(path.join(data, "accounts", B), "b"), 1);
    assert.equal(sqlite(path.join(data, "fernquill.db"), "PRAGMA integrity_check")[0].integrity_check, "ok");
    assert.deepEqual(
      ["account-switch", "account-switch-steps"].filter((name) => existsSync(path.join(data, name))),
      [],
    );
  });
});

const SERVICE = "com.fernquill.journal";
const KINDS = ["openai", "anthropic", "chatgpt", "gemini"];

/** Runs secret-tool on this file's keyring, the one every host of the file uses. */
async function secretTool(args, input) {
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: await fileKeyringBus() };
  const run = promisify(execFile)("secret-tool", args, { env });
  if (input !== undefined) run.child.stdin.end(input);
  return run;
}

/** Every AI key entry (in use, parked for A, parked for B) that holds a key. */
async function keyEntries() {
  const entries = {};
  for (const kind of KINDS)
    for (const name of [`ai-key-${kind}`, `ai-key-${kind}@${A}`, `ai-key-${kind}@${B}`]) {
      const found = await secretTool(["lookup", "service", SERVICE, "account", name]).then(
        ({ stdout }) => stdout,
        () => null,
      );
      if (found) entries[name] = found;
    }
  return entries;
}

describe("the AI keys of an account switch cut short", () => {
  // A uses an OpenAI and a Gemini key; B had an Anthropic and a Gemini key parked.
  const KEYS_OF_A = {
    "ai-key-openai": "sk-a",
    "ai-key-gemini": "g-a",
    [`ai-key-anthropic@${B}`]: "an-b",
    [`ai-key-gemini@${B}`]: "g-b",
  };
  const KEYS_OF_B = {
    "ai-key-anthropic": "an-b",
    "ai-key-gemini": "g-b",
    [`ai-key-openai@${A}`]: "sk-a",
    [`ai-key-gemini@${A}`]: "g-a",
  };

  for (const [cut, when] of [
    ["switch-owner-written", "after the journal moved"],
    ["switch-key-copied", "while a key is in both places"],
    ["switch-key-moved", "after the first key moved"],
    ["switch-keys-moved", "after the last key moved"],
  ]) {
    it(`${when}: the next start leaves every key with its own account`, async () => {
      for (const kind of KINDS)
        for (const name of [`ai-key-${kind}`, `ai-key-${kind}@${A}`, `ai-key-${kind}@${B}`])
          await secretTool(["clear", "service", SERVICE, "account", name]).catch(() => undefined);  // none there
      for (const [name, key] of Object.entries(KEYS_OF_A))
        await secretTool(["store", "--label", name, "service", SERVICE, "account", name], key);
      assert.deepEqual(await keyEntries(), KEYS_OF_A);

      const home = makeHome();
      try {
        const data = dataDir(home);
        mkdirSync(path.join(data, "accounts", B), { recursive: true });
        makeJournal(path.join(data, "fernquill.db"), 7);
        makeJournal(path.join(data, "accounts", B, "fernquill.db"), 7);
        writeFileSync(path.join(data, "account-owner"), A);
        writeFileSync(path.join(data, "account-switch"), B);
        await startCutAt(home, cut);
        await startWhole(home);
        assert.equal(readFileSync(path.join(data, "account-owner"), "utf8"), B);
        assert.deepEqual(await keyEntries(), KEYS_OF_B);
        assert.equal(existsSync(path.join(data, "account-switch-steps")), false);
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    });
  }
});

describe("AI keys beside switch steps that were lost", () => {
  let browser, accounts;
  before(async () => {
    browser = await launchBrowser();
    accounts = await startAccountServer();
  });
  after(async () => {
    await browser?.close();
    await accounts?.stop();
  });

  const lookup = (name) =>
    secretTool(["lookup", "service", SERVICE, "account", name]).then(({ stdout }) => stdout, () => null);
  const SET_ASIDE = [
    ["en", "The API key saved here was set aside after an account switch was cut short"],
    ["id", "Kunci API yang tersimpan di sini disisihkan setelah pergantian akun terputus"],
  ];

  it("sets A's key in use aside under a name no account reads, and B's AI card asks for a key again", async () => {
    const home = makeHome();
    const data = dataDir(home);
    // Left by the tests above, or by this one.
    const names = KINDS.flatMap((kind) =>
      ["", "@owner-unknown", "@owner-unknown-2", `@${A}`].map((suffix) => `ai-key-${kind}${suffix}`),
    );
    try {
      // B signs up here and owns the journal; the session stays in the keyring.
      let serve = await startServe({ home, args: accounts.args });
      let { context, page } = await openApp(browser, serve);
      await signUpAndEnter(page, accounts, { email: "bee@example.com", name: "Bee Trader" });
      await context.close();
      await serve.stop();
      const b = readFileSync(path.join(data, "account-owner"), "utf8");

      // A's key is in use, and the steps of the switch that was moving it to B were lost.
      for (const name of names) await secretTool(["clear", "service", SERVICE, "account", name]).catch(() => undefined);
      await secretTool(["store", "--label", "ai-key-openai", "service", SERVICE, "account", "ai-key-openai"], "sk-a");
      const plan = JSON.stringify({ target: b, formerOwner: A, done: [], pending: [], undo: false, ownerWritten: true, keys: [{ from: A, to: b, done: 0 }] });
      writeFileSync(path.join(data, "account-switch-steps"), plan.slice(0, -9));

      serve = await startServe({ home, args: accounts.args });
      try {
        ({ context, page } = await openApp(browser, serve));
        await page.getByRole("navigation").getByRole("link", { name: "Dashboard" }).waitFor();
        assert.equal(await lookup("ai-key-openai"), null);
        assert.equal(await lookup("ai-key-openai@owner-unknown"), "sk-a");
        assert.equal(await lookup(`ai-key-openai@${A}`), null);
        assert.equal(await lookup(`ai-key-openai@${b}`), null);
        assert.equal(existsSync(path.join(data, "account-switch-steps.damaged")), true);
        assert.deepEqual(await invokeInPage(page, "has_api_key", { provider: "openai" }), { ok: true, status: 200, value: false });
        await setSetting(page, "ai_provider", "openai");
        await setSetting(page, "ai_model", "gpt-4o");
        for (const [language, words] of SET_ASIDE) {
          await setSetting(page, "language", language);
          await page.reload();
          await page.evaluate(() => (location.hash = "#/settings"));
          await page.getByText(words, { exact: false }).waitFor();
        }
        await context.close();
      } finally {
        await serve.stop();
      }
    } finally {
      for (const name of names) await secretTool(["clear", "service", SERVICE, "account", name]).catch(() => undefined);
      rmSync(home, { recursive: true, force: true });
    }
  });
});

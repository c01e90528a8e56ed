// Damaged account-switch steps at a start of the browser host: with the
// journals whole, the steps are kept under another name and the journal opens
// as always; with a journal in pieces the page says so in the dictionary's
// words, and nothing on disk is moved or deleted.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchBrowser } from "./support/browser.mjs";
import { makeJournal, sqlite } from "./support/journal-file.mjs";
import { dataDir, makeHome, openApp, startServe } from "./support/serve.mjs";

const A = "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa";
const B = "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb";
const STEPS = "account-switch-steps";
const SPLIT_WORDS = "Switching accounts was cut short, and part of your journal is still in another folder";

const text = (content) => (file) => writeFileSync(file, content);
const whole = JSON.stringify({ target: B, formerOwner: A, done: [], pending: [{ from: ".", to: `accounts/${A}` }], undo: false });
const DAMAGED = [
  ["empty", text("")],
  ["truncated", text(whole.slice(0, whole.length / 2))],
  ["binary", text(Buffer.from([0, 0xff, 0xfe, 1, 0x80, 0x0a]))],
  ["a list", text("[]")],
  ["a move out of the data folder",
    text(JSON.stringify({ target: B, formerOwner: null, done: [], pending: [{ from: ".", to: "../../outside" }], undo: false }))],
  ["a folder", (file) => {
    mkdirSync(file);
    writeFileSync(path.join(file, "inside"), "kept");
  }],
  ["a link to nowhere", (file) => symlinkSync("nowhere", file)],
];

const trade = (note) => `INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('2026-01-05T10:00', 'BUY', 1, '${note}');`;
const STATES = [
  ["no journal", (data) => writeFileSync(path.join(data, "account-owner"), A), false],
  ["a whole journal", (data) => {
    writeFileSync(path.join(data, "account-owner"), A);
    makeJournal(path.join(data, "fernquill.db"), 7, trade("a"));
  }, false],
  // A switch to B cut short after A's database was parked: its screenshots are still in D.
  ["a half-moved journal", (data) => {
    writeFileSync(path.join(data, "account-owner"), A);
    writeFileSync(path.join(data, "account-switch"), B);
    mkdirSync(path.join(data, "accounts", A), { recursive: true });
    makeJournal(path.join(data, "accounts", A, "fernquill.db"), 7, trade("a"));
    mkdirSync(path.join(data, "screenshots", "2026", "01"), { recursive: true });
    writeFileSync(path.join(data, "screenshots", "2026", "01", "a.png"), "png a");
  }, true],
];

/**
 * Every entry below `root` with a digest of its bytes ("/" for a folder, "-> x"
 * for a link); the lock of the running program aside.
 */
function tree(root, prefix = "") {
  const entries = {};
  for (const name of readdirSync(path.join(root, prefix)).sort()) {
    if (prefix === "" && name === ".instance-lock") continue;
    const relative = path.join(prefix, name);
    const full = path.join(root, relative);
    const info = lstatSync(full);
    if (info.isSymbolicLink()) entries[relative] = `-> ${readlinkSync(full)}`;
    else if (info.isDirectory()) Object.assign(entries, { [relative]: "/" }, tree(root, relative));
    else entries[relative] = createHash("sha256").update(readFileSync(full)).digest("hex");
  }
  return entries;
}

describe("damaged switch steps at start", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  for (const [damage, makeSteps] of DAMAGED) {
    for (const [state, makeState, split] of STATES) {
      it(`${damage}, ${state}: ${split ? "the page refuses the journal, nothing touched" : "kept aside, the journal opens"}`, async () => {
        const home = makeHome();
        const data = dataDir(home);
        mkdirSync(data, { recursive: true });
        makeState(data);
        makeSteps(path.join(data, STEPS));
        const before = tree(data);

        const serve = await startServe({ home });
        try {
          const { context, page } = await openApp(browser, serve);
          if (split) {
            const alert = page.getByRole("alert");
            await alert.getByText(SPLIT_WORDS).waitFor();
            assert.equal(await alert.locator("[data-db-error]").getAttribute("data-db-error"), "split");
          } else {
            // The journal opened: the interface is past the database gate, at sign-in.
            await page.getByRole("heading", { name: "Welcome back" }).waitFor();
            assert.equal(await page.locator("[data-db-error]").count(), 0);
          }
          await context.close();
        } finally {
          await serve.stop();
        }
        const after = tree(data);
        if (split) {
          assert.deepEqual(after, before);
          return;
        }
        const aside = Object.keys(after).filter((name) => name.startsWith(`${STEPS}.damaged`));
        assert.ok(aside.includes(`${STEPS}.damaged`), JSON.stringify(Object.keys(after)));
        assert.equal(after[STEPS], undefined);
        for (const [name, content] of Object.entries(before))
          if (name.startsWith(STEPS)) assert.equal(after[`${STEPS}.damaged${name.slice(STEPS.length)}`], content, name);
        if (state === "a whole journal")
          assert.deepEqual(sqlite(path.join(data, "fernquill.db"), "SELECT notes FROM trades"), [{ notes: "a" }]);
      });
    }
  }
});

// A damaged file of steps in the way of the next switch is no longer a reason to stop.
describe("a switch pending beside damaged steps", () => {
  it("is carried out once the steps are set aside", async () => {
    const home = makeHome();
    const data = dataDir(home);
    mkdirSync(path.join(data, "accounts", B), { recursive: true });
    makeJournal(path.join(data, "fernquill.db"), 7, trade("a"));
    makeJournal(path.join(data, "accounts", B, "fernquill.db"), 7, trade("b"));
    writeFileSync(path.join(data, "account-owner"), A);
    writeFileSync(path.join(data, "account-switch"), B);
    writeFileSync(path.join(data, STEPS), "{");
    const serve = await startServe({ home });
    await serve.stop();
    assert.equal(readFileSync(path.join(data, "account-owner"), "utf8"), B);
    assert.deepEqual(sqlite(path.join(data, "fernquill.db"), "SELECT notes FROM trades"), [{ notes: "b" }]);
    assert.deepEqual(sqlite(path.join(data, "accounts", A, "fernquill.db"), "SELECT notes FROM trades"), [{ notes: "a" }]);
    assert.equal(readFileSync(path.join(data, `${STEPS}.damaged`), "utf8"), "{");
  });
});

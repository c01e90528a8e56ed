// An account switch cut short by kill -9 at chosen steps (the test builds'
// FERNQUILL_CRASH_AT), then a fresh start of the browser host: every account
// finds all of its journal, the trades still in the write-ahead log of a
// journal whose program was killed included.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeJournal, sqlite } from "./support/journal-file.mjs";
import { dataDir, makeHome, startServe } from "./support/serve.mjs";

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

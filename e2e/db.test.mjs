// The journal through the browser host: the page loads it through the SQL
// plug-in, writes and reads a setting, and runs a batch with insertIdOf.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { appSession } from "./support/app-session.mjs";
import { dataDir, invokeInPage } from "./support/serve.mjs";

const DB = "sqlite:fernquill.db";
const UPSERT =
  "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

describe("journal database", () => {
  const app = appSession();
  let serve, page;
  before(() => ({ serve, page } = app));

  it("creates the journal in the data folder on the first load", async () => {
    const loaded = await invokeInPage(page, "plugin:sql|load", { db: DB });
    assert.deepEqual(loaded, { ok: true, status: 200, value: DB });
    assert.ok(existsSync(path.join(dataDir(serve.home), "fernquill.db")));
  });

  it("writes a setting and reads it back", async () => {
    const written = await invokeInPage(page, "plugin:sql|execute", { db: DB, query: UPSERT, values: ["theme", "dark"] });
    assert.equal(written.ok, true, JSON.stringify(written.value));
    const read = await invokeInPage(page, "plugin:sql|select", {
      db: DB,
      query: "SELECT value FROM settings WHERE key = $1",
      values: ["theme"],
    });
    assert.deepEqual(read.value, [{ value: "dark" }]);
  });

  it("runs a parent and a child in one db_transaction", async () => {
    const batch = await invokeInPage(page, "db_transaction", {
      statements: [
        { sql: "INSERT INTO tags (name) VALUES ($1)", values: ["uptrend"] },
        {
          sql: "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, $2, $3)",
          values: ["2026/01/a.png", "2026-01-05T10:00", "H1"],
        },
        { sql: "INSERT INTO screenshot_tags (screenshot_id, tag_id) VALUES ($1, $2)", values: [{ insertIdOf: 1 }, { insertIdOf: 0 }] },
      ],
    });
    assert.equal(batch.ok, true, JSON.stringify(batch.value));
    assert.equal(batch.value.length, 3);
    const links = await invokeInPage(page, "plugin:sql|select", {
      db: DB,
      query: "SELECT screenshot_id, tag_id FROM screenshot_tags",
      values: [],
    });
    assert.deepEqual(links.value, [{ screenshot_id: batch.value[1], tag_id: batch.value[0] }]);
  });
});

// The journal's SQL calls that browser tests make from inside the page, each
// failing the test with the host's answer when it is refused.
import assert from "node:assert/strict";
import { invokeInPage } from "./serve.mjs";
import { PAGE_WAIT_MS } from "./startup.mjs";

export const DB = "sqlite:fernquill.db";
export const UPSERT_SETTING =
  "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

/** Runs a statement; answers what `execute` answers. */
export async function sql(page, query, values = []) {
  const answer = await invokeInPage(page, "plugin:sql|execute", { db: DB, query, values });
  assert.equal(answer.ok, true, JSON.stringify(answer.value));
  return answer.value;
}

/** The rows of a query. */
export async function select(page, query, values = []) {
  const answer = await invokeInPage(page, "plugin:sql|select", { db: DB, query, values });
  assert.equal(answer.ok, true, JSON.stringify(answer.value));
  return answer.value;
}

/** Stores one setting. */
export const setSetting = (page, key, value) => sql(page, UPSERT_SETTING, [key, value]);

/**
 * Waits until the setting `key` holds a value `wanted` accepts (null while there is none)
 * and answers it: a page stores a choice on its way, after it has shown it.
 */
export async function untilSetting(page, key, wanted) {
  const end = Date.now() + PAGE_WAIT_MS;
  for (;;) {
    const [row] = await select(page, "SELECT value FROM settings WHERE key = $1", [key]);
    const value = row?.value ?? null;
    if (wanted(value)) return value;
    assert.ok(Date.now() < end, `${key} still holds ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Backs the journal up as Back Up Now does, under `stamp`; answers the backup's folder. */
export async function backUp(page, stamp) {
  const made = await invokeInPage(page, "prepare_backup", { stamp });
  assert.equal(made.ok, true, JSON.stringify(made.value));
  await sql(page, `VACUUM INTO '${`${made.value}/fernquill.db`.replaceAll("'", "''")}'`);
  const named = await invokeInPage(page, "finish_backup", { folder: made.value });
  assert.equal(named.ok, true, JSON.stringify(named.value));
  return named.value;
}

// The interface's one path to the journal: the shared connection, the
// settings store and batched writes through db_transaction.
import { invoke } from "../shell/bridge";
import { JsonArgs } from "../shell/jsonArgs";
import { Database } from "./database";

export { Database } from "./database";
export type { QueryResult, Row } from "./database";
export { SETTING_KEYS, SEEDED_SETTINGS, JOURNAL_REVIEW_KEY_PREFIX } from "./settingsKeys";
export type { SettingKey } from "./settingsKeys";

export const JOURNAL_DB = "sqlite:fernquill.db";

const UPSERT_SETTING =
  "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

export interface InsertIdRef {
  insertIdOf: number;
}

export type StatementValue = null | boolean | number | string | InsertIdRef;

export interface Statement {
  sql: string;
  values?: StatementValue[];
}

// Settled once per page load; a failed load stays failed until a reload.
let opening: Promise<Database> | null = null;

/** The journal's handle; the first call loads (and migrates) the journal. */
export function getDb(): Promise<Database> {
  opening ??= Database.load(JOURNAL_DB);
  return opening;
}

// Each command runs as its own native task, so two writes of one key could
// finish out of order; writes (and reads after them) of a key wait in line.
const pendingWrites = new Map<string, Promise<void>>();

function afterPendingWrite(key: string): Promise<void> {
  return (pendingWrites.get(key) ?? Promise.resolve()).catch(() => undefined);
}

/** The stored text, or null when the key is absent. */
export async function getSetting(key: string): Promise<string | null> {
  await afterPendingWrite(key);
  const db = await getDb();
  const rows = await db.select<{ value: string }[]>("SELECT value FROM settings WHERE key = $1", [key]);
  return rows.length > 0 ? rows[0].value : null;
}

/** Inserts the key or replaces its value. */
export function setSetting(key: string, value: string): Promise<void> {
  const write = afterPendingWrite(key).then(async () => {
    const db = await getDb();
    await db.execute(UPSERT_SETTING, [key, value]);
  });
  pendingWrites.set(key, write);
  const forget = () => {
    if (pendingWrites.get(key) === write) pendingWrites.delete(key);
  };
  write.then(forget, forget);
  return write;
}

/** Stands for the insert id of statement `index` of the same batch. */
export function insertIdOf(index: number): InsertIdRef {
  return { insertIdOf: index };
}

/**
 * Runs the statements in one transaction; one insert id per statement. A
 * batch may come already written (`transactionOf`): built ahead of time, or
 * piece by piece so that a large one is not serialised in one turn of the page.
 */
export async function dbTransaction(statements: Statement[] | JsonArgs): Promise<number[]> {
  await getDb();
  return invoke<number[]>("db_transaction", statements instanceof JsonArgs ? statements : { statements });
}

/** The JSON text of one statement, for a batch written piece by piece (`TransactionWriter`). */
export const statementText = (statement: Statement): string => JSON.stringify(statement);

/**
 * A batch written statement by statement into the body it is sent as. `seal`
 * turns what was added since the last seal into bytes: a caller that builds a
 * large batch in turns of the page seals at the end of each turn.
 */
export class TransactionWriter {
  private readonly sealed: Blob[] = [];
  private open: string[] = [];
  private count = 0;

  add(statement: Statement): void {
    this.open.push(this.count++ === 0 ? statementText(statement) : `,${statementText(statement)}`);
  }

  seal(): void {
    if (this.open.length === 0) return;
    this.sealed.push(new Blob(this.open));
    this.open = [];
  }

  /** The arguments of `dbTransaction`, for every statement added. */
  finish(): JsonArgs {
    this.seal();
    return new JsonArgs(new Blob(['{"statements":[', ...this.sealed, "]}"], { type: "application/json" }));
  }
}

/** The upsert of one setting, for batches that write several together. */
export function settingStatement(key: string, value: string): Statement {
  return { sql: UPSERT_SETTING, values: [key, value] };
}

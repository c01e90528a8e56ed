// The interface's one path to the journal: the shared connection, the
// settings store and batched writes through db_transaction.
import { invoke } from "../shell/bridge";
import { replaceJournalHere } from "../shell/journal";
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
 * batch may come already written (`TransactionWriter`): built ahead of time, or
 * piece by piece so that a large one is not serialised in one turn of the page.
 * Candle work presents its lease (`candleJob`; a written batch carries it).
 */
export async function dbTransaction<T = number[]>(statements: Statement[] | JsonArgs, candleJob?: string): Promise<T> {
  await getDb();
  return invoke<T>(
    "db_transaction",
    statements instanceof JsonArgs ? statements : candleJob === undefined ? { statements } : { statements, candleJob },
  );
}

/**
 * Runs a batch that makes the journal another (a reset, an erase): answers
 * the new journal's id, under which this page may make its own next steps
 * (`invoke` with `journal`) before it reloads. The other pages learn of it.
 */
export async function replaceJournal(statements: Statement[], change: "reset" | "erase"): Promise<string> {
  await getDb();
  const { journal } = await replaceJournalHere(
    () => invoke<{ ids: number[]; journal: string }>("db_transaction", { statements, replacesJournal: change }),
    (answer) => answer.journal,
  );
  return journal;
}

/** Stores one setting in the journal `journal` names: one that this page just made. */
export async function setSettingIn(journal: string, key: string, value: string): Promise<void> {
  const db = await getDb();
  await db.execute(UPSERT_SETTING, [key, value], journal);
}

/** The JSON text of one statement, for a batch written piece by piece (`TransactionWriter`). */
export const statementText = (statement: Statement): string => JSON.stringify(statement);

// Below this many UTF-16 units a batch goes as one text: handing it over is
// short work, where every Blob body costs a round trip through the browser's
// blob store (and in the window a read back into bytes), which a stream of
// small commits such as an import feels.
export const TEXT_BATCH_LIMIT = 1 << 20;

/**
 * A batch written statement by statement into the body it is sent as. `seal`
 * turns what was added since the last seal into its final form: a caller
 * that builds a large batch in turns of the page seals at the end of each
 * turn, and once the batch is past `TEXT_BATCH_LIMIT` each seal makes bytes,
 * so that sending it is no long piece of work of its own.
 */
export class TransactionWriter {
  private readonly sealed: (string | Blob)[] = [];
  private open: string[] = [];
  private count = 0;
  private length = 0;

  add(statement: Statement): void {
    const text = this.count++ === 0 ? statementText(statement) : `,${statementText(statement)}`;
    this.open.push(text);
    this.length += text.length;
  }

  private get large(): boolean {
    return this.length > TEXT_BATCH_LIMIT;
  }

  seal(): void {
    if (this.open.length === 0) return;
    this.sealed.push(this.large ? new Blob(this.open) : this.open.join(""));
    this.open = [];
  }

  /**
   * The arguments of `dbTransaction`, for every statement added, with candle
   * work's lease and the further members candle work sends with it.
   */
  finish(candleJob?: string, members: Record<string, unknown> = {}): JsonArgs {
    this.seal();
    const more = Object.entries(candleJob === undefined ? members : { candleJob, ...members });
    const end = `]${more.map(([key, value]) => `,${JSON.stringify(key)}:${JSON.stringify(value)}`).join("")}}`;
    const parts = ['{"statements":[', ...this.sealed, end];
    return new JsonArgs(
      this.large ? new Blob(parts, { type: "application/json" }) : (parts as string[]).join(""),
    );
  }
}

/** The upsert of one setting, for batches that write several together. */
export function settingStatement(key: string, value: string): Statement {
  return { sql: UPSERT_SETTING, values: [key, value] };
}

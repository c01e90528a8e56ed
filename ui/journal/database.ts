// The SQL plug-in's connection handle: a thin wrapper over its commands.
import { invoke } from "../shell/bridge";

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

export type Row = Record<string, unknown>;

export class Database {
  constructor(readonly path: string) {}

  /** Opens (and migrates) the database; resolves with its handle. */
  static async load(path: string): Promise<Database> {
    const loaded = await invoke<string>("plugin:sql|load", { db: path });
    return new Database(loaded);
  }

  /** A handle for a connection string, without loading it. */
  static get(path: string): Database {
    return new Database(path);
  }

  /** Rows keyed by column name; values bind to $1, $2 ... in order. */
  select<T = Row[]>(query: string, values: unknown[] = []): Promise<T> {
    return invoke<T>("plugin:sql|select", { db: this.path, query, values });
  }

  /** `journal`: made for the journal this page just made (see `replaceJournal`), not the one it opened. */
  async execute(query: string, values: unknown[] = [], journal?: string): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>(
      "plugin:sql|execute",
      { db: this.path, query, values },
      journal === undefined ? {} : { journal },
    );
    return { rowsAffected, lastInsertId };
  }

  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}

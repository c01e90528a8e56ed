// The native side as the AI interface sees it, for Vitest: the settings rows
// live in a map, every command call is recorded, and the AI commands answer
// what a test hands them (by default, they wait until the test settles them).
import { vi } from "vitest";

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface Pending {
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export const native = {
  settings: new Map<string, string>(),
  calls: [] as Call[],
  handlers: new Map<string, Handler>(),
  pending: new Map<string, Pending[]>(),
  sqlFailure: null as string | null,
  /** Fails plain statements only (not reads or batches). */
  executeFailure: null as string | null,
  /** Extra SELECT answers, tried before the settings queries. */
  selects: [] as Array<(query: string, values: unknown[]) => unknown[] | undefined>,
  executes: [] as Array<{ query: string; values: unknown[] }>,

  reset() {
    this.settings.clear();
    this.calls.length = 0;
    this.handlers.clear();
    this.pending.clear();
    this.sqlFailure = null;
    this.executeFailure = null;
    this.selects.length = 0;
    this.executes.length = 0;
  },
  /** The calls of one command, in order. */
  callsOf(command: string): Call[] {
    return this.calls.filter((call) => call.command === command);
  },
  /** The AI commands sent so far (database traffic left out). */
  aiCalls(): string[] {
    return this.calls.map((call) => call.command).filter((c) => !c.startsWith("plugin:sql") && c !== "db_transaction");
  },
  /** Settles the oldest waiting call of a command. */
  settle(command: string, outcome: { value?: unknown; error?: unknown }) {
    const queue = this.pending.get(command) ?? [];
    const call = queue.shift();
    if (!call) throw new Error(`no pending ${command}`);
    if ("error" in outcome) call.reject(outcome.error);
    else call.resolve(outcome.value ?? null);
  },
  waiting(command: string): number {
    return this.pending.get(command)?.length ?? 0;
  },
};

const UPSERT = /^INSERT INTO settings \(key, value\) VALUES \(\$1, \$2\) ON CONFLICT/;

function select(query: string, values: unknown[]): unknown[] {
  for (const answer of native.selects) {
    const rows = answer(query, values);
    if (rows) return rows;
  }
  if (query.includes("FROM settings WHERE key IN")) {
    const keys = [...query.matchAll(/'([a-z_]+)'/g)].map((m) => m[1]);
    return keys.filter((key) => native.settings.has(key)).map((key) => ({ key, value: native.settings.get(key) }));
  }
  const single = /FROM settings WHERE key = '([a-z_]+)'/.exec(query);
  if (single) return native.settings.has(single[1]) ? [{ value: native.settings.get(single[1]) }] : [];
  return [];
}

function execute(query: string, values: unknown[]): [number, number] {
  native.executes.push({ query, values });
  const depth = /VALUES \('ai_depth', \$1\)/.test(query);
  if (depth) native.settings.set("ai_depth", String(values[0]));
  return [1, native.executes.length];
}

async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  native.calls.push({ command, args });
  switch (command) {
    case "plugin:sql|load":
      return "sqlite:fernquill.db";
    case "plugin:sql|select":
      if (native.sqlFailure) throw native.sqlFailure;
      return select(args.query as string, (args.values as unknown[]) ?? []);
    case "plugin:sql|execute":
      if (native.sqlFailure ?? native.executeFailure) throw native.sqlFailure ?? native.executeFailure;
      return execute(args.query as string, (args.values as unknown[]) ?? []);
    case "db_transaction": {
      if (native.sqlFailure) throw native.sqlFailure;
      const statements = args.statements as { sql: string; values: unknown[] }[];
      for (const statement of statements)
        if (UPSERT.test(statement.sql)) native.settings.set(String(statement.values[0]), String(statement.values[1]));
      return statements.map((_, i) => i + 1);
    }
  }
  const handler = native.handlers.get(command);
  if (handler) return handler(args);
  return new Promise((resolve, reject) => {
    const queue = native.pending.get(command) ?? [];
    queue.push({ args, resolve, reject });
    native.pending.set(command, queue);
  });
}

export const bridgeModule = {
  invoke: vi.fn(invoke),
  convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
  appDataDir: async () => "/data",
  join: async (...parts: string[]) => parts.join("/"),
};

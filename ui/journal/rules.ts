// The checklist rules store: the active rules, the four daily-limit settings,
// the default rules in both languages and their re-translation.
import { lookupText, type Locale } from "../shell/i18n/lookup";
import { dbTransaction, getDb, settingStatement, type Statement } from "./db";
import { emitRulesChanged, emitTradesChanged } from "./events";
import { translateRuleText } from "./ruleCatalogue";

export interface RuleRecord {
  id: number;
  text: string;
  required: boolean;
}

export interface ChecklistRow {
  id: number | null;
  text: string;
  required: boolean;
}

export interface TradingLimits {
  maxTradesPerDay: number;
  maxLossesPerDay: number;
  minRR: number;
  lockLogging: boolean;
}

export interface MissedRule {
  ruleId: number;
  text: string;
  count: number;
}

export const LIMIT_SETTING_KEYS = {
  maxTradesPerDay: "max_trades_per_day",
  maxLossesPerDay: "max_losses_per_day",
  minRR: "min_rr",
  lockLogging: "lock_logging",
} as const;

type LimitName = keyof typeof LIMIT_SETTING_KEYS;

const LIMIT_NAMES = Object.keys(LIMIT_SETTING_KEYS) as LimitName[];

/** What each limit reads as when its setting is missing or not a finite number (the seeded values). */
export const LIMIT_DEFAULTS: Record<LimitName, number> = {
  maxTradesPerDay: 3,
  maxLossesPerDay: 2,
  minRR: 2,
  lockLogging: 1,
};

const DEFAULT_REQUIRED = [true, true, true, true, true, false];

export function defaultRules(locale: Locale): { text: string; required: boolean }[] {
  return DEFAULT_REQUIRED.map((required, i) => ({ text: lookupText(locale, `rules.default.${i + 1}`), required }));
}

// This page's re-translation of the stored rules, while one is under way: the
// rules are read after it, so that they come in the page's language.
let retranslation: Promise<unknown> = Promise.resolve();
const afterRetranslation = () => retranslation.catch(() => undefined);

export async function loadActiveRules(): Promise<RuleRecord[]> {
  await afterRetranslation();
  const db = await getDb();
  const rows = await db.select<{ id: number; text: string; required: number }[]>(
    "SELECT id, text, required FROM rules WHERE archived = 0 ORDER BY position, id",
  );
  return rows.map((row) => ({ id: row.id, text: row.text, required: row.required === 1 }));
}

const finiteOr = (text: string | null | undefined, fallback: number): number => {
  if (text === null || text === undefined || text.trim() === "") return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : fallback;
};

/** The limits from the settings' texts; every unreadable value falls back to its default. */
export function limitsFromSettings(stored: ReadonlyMap<string, string>): TradingLimits {
  const read = (name: LimitName) => finiteOr(stored.get(LIMIT_SETTING_KEYS[name]), LIMIT_DEFAULTS[name]);
  return {
    maxTradesPerDay: read("maxTradesPerDay"),
    maxLossesPerDay: read("maxLossesPerDay"),
    minRR: read("minRR"),
    lockLogging: read("lockLogging") === 1,
  };
}

export async function loadLimits(): Promise<TradingLimits> {
  const db = await getDb();
  const keys = LIMIT_NAMES.map((name) => LIMIT_SETTING_KEYS[name]);
  const placeholders = keys.map((_, i) => `$${i + 1}`).join(", ");
  const rows = await db.select<{ key: string; value: string }[]>(
    `SELECT key, value FROM settings WHERE key IN (${placeholders})`,
    keys,
  );
  return limitsFromSettings(new Map(rows.map((row) => [row.key, row.value])));
}

export function saveChecklistStatements(
  rows: readonly ChecklistRow[],
  activeIds: readonly number[],
  limits: TradingLimits,
): Statement[] {
  const kept = rows.filter((row) => row.text.trim() !== "");
  const keptIds = new Set(kept.flatMap((row) => (row.id === null ? [] : [row.id])));
  const statements: Statement[] = activeIds
    .filter((id) => !keptIds.has(id))
    .map((id) => ({ sql: "UPDATE rules SET archived = 1 WHERE id = $1", values: [id] }));
  kept.forEach((row, i) => {
    const values = [row.text.trim(), row.required ? 1 : 0, i + 1];
    statements.push(
      row.id === null
        ? { sql: "INSERT INTO rules (text, required, position) VALUES ($1, $2, $3)", values }
        : { sql: "UPDATE rules SET text = $2, required = $3, position = $4 WHERE id = $1", values: [row.id, ...values] },
    );
  });
  for (const name of LIMIT_NAMES) {
    const value = name === "lockLogging" ? (limits.lockLogging ? "1" : "0") : String(limits[name]);
    statements.push(settingStatement(LIMIT_SETTING_KEYS[name], value));
  }
  return statements;
}

export async function saveChecklist(rows: readonly ChecklistRow[], limits: TradingLimits): Promise<void> {
  const db = await getDb();
  const active = await db.select<{ id: number }[]>("SELECT id FROM rules WHERE archived = 0");
  await dbTransaction(saveChecklistStatements(rows, active.map((row) => row.id), limits));
  emitTradesChanged();
  emitRulesChanged();
}

/** The text a stored rule takes in the language, or null when it stays as it is. */
export function retranslatedText(text: string, locale: Locale): string | null {
  for (const from of ["en", "id"] as const) {
    const k = defaultRules(from).findIndex((rule) => rule.text === text);
    if (k >= 0) return defaultRules(locale)[k].text;
  }
  return translateRuleText(text, locale);
}

/** One at a time: a language chosen again meanwhile re-translates after the one before. */
export function retranslateRules(locale: Locale): Promise<number> {
  const run = afterRetranslation().then(() => retranslateNow(locale));
  retranslation = run;
  return run;
}

async function retranslateNow(locale: Locale): Promise<number> {
  const db = await getDb();
  const rows = await db.select<{ id: number; text: string }[]>("SELECT id, text FROM rules");
  const statements: Statement[] = [];
  for (const row of rows) {
    const text = retranslatedText(row.text, locale);
    if (text !== null && text !== row.text) statements.push({ sql: "UPDATE rules SET text = $2 WHERE id = $1", values: [row.id, text] });
  }
  if (statements.length === 0) return 0;
  await dbTransaction(statements);
  emitRulesChanged();
  return statements.length;
}

const MOST_MISSED_SQL = [
  "SELECT r.id AS ruleId, r.text AS text, COUNT(*) AS count",
  "FROM trade_rule_checks c",
  "JOIN trades t ON t.id = c.trade_id",
  "JOIN rules r ON r.id = c.rule_id",
  "WHERE c.checked = 0 AND t.outcome = 'LOSS' AND t.opened_at >= $1",
  "GROUP BY r.id",
  "ORDER BY count DESC, r.position",
  "LIMIT $2",
].join("\n");

export async function mostMissedRulesOnLosses(since: string, limit = 5): Promise<MissedRule[]> {
  await afterRetranslation();
  const db = await getDb();
  return db.select<MissedRule[]>(MOST_MISSED_SQL, [since, limit]);
}

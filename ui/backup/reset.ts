// Putting the journal back to its defaults: a reset of the settings, which
// keeps every trade, screenshot, rule and candle, and the erase of everything
// the account signed in now has on this computer (backups are never touched).
import { deleteApiKey, KEYED_PROVIDERS } from "../ai";
import { defaultRules } from "../journal/rules";
import { getDb, replaceJournal, type Statement } from "../journal/db";
import { clearCandleCache } from "../market/api";
import { currentLocale } from "../shell/i18n/i18n";

/** The settings a reset and an erase write, in this order. */
export const DEFAULT_SETTINGS: ReadonlyArray<readonly [string, string]> = [
  ["symbol", "XAUUSD"],
  ["default_timeframe", "H1"],
  ["active_sessions", '["LONDON","NEW_YORK"]'],
  ["theme", "system"],
  ["max_trades_per_day", "3"],
  ["max_losses_per_day", "2"],
  ["min_rr", "2"],
  ["lock_logging", "1"],
  ["ai_provider", "none"],
  ["ai_model", ""],
  ["ai_base_url", ""],
  ["broker_timezone", "us-dst"],
];

/** What a reset keeps. */
export const KEPT_SETTINGS = ["last_backup", "custom_pairs", "onboarding_done"] as const;

export const DEFAULT_SETUPS = ["Breakout Retest", "Pullback EMA", "S/R Bounce", "Liquidity Sweep"] as const;

/** Emptied by an erase in this order (children before their parents), then `settings`. */
export const ERASED_TABLES = [
  "ai_analyses",
  "screenshot_drawings",
  "trade_rule_checks",
  "trade_screenshots",
  "screenshot_tags",
  "trades",
  "screenshots",
  "tags",
  "setups",
  "rules",
  "candle_imports",
  "candles",
] as const;

/** One upsert of every default setting. */
export function defaultSettingsUpsert(): Statement {
  const rows = DEFAULT_SETTINGS.map((_, i) => `($${2 * i + 1}, $${2 * i + 2})`).join(", ");
  return {
    sql: `INSERT INTO settings (key, value) VALUES ${rows}\n        ON CONFLICT (key) DO UPDATE SET value = excluded.value`,
    values: DEFAULT_SETTINGS.flat(),
  };
}

export function resetStatements(): Statement[] {
  return [
    { sql: "DELETE FROM settings WHERE key NOT IN ($1, $2, $3)", values: [...KEPT_SETTINGS] },
    defaultSettingsUpsert(),
  ];
}

export function eraseStatements(locale = currentLocale()): Statement[] {
  const rules = defaultRules(locale);
  return [
    ...[...ERASED_TABLES, "settings"].map((table) => ({ sql: `DELETE FROM ${table}` })),
    { sql: "DELETE FROM sqlite_sequence" },
    {
      sql: `INSERT INTO rules (text, required, position) VALUES ${rules.map((_, i) => `($${2 * i + 1}, $${2 * i + 2}, ${i + 1})`).join(", ")}`,
      values: rules.flatMap((rule) => [rule.text, rule.required ? 1 : 0]),
    },
    { sql: "INSERT INTO setups (name) VALUES ($1), ($2), ($3), ($4)", values: [...DEFAULT_SETUPS] },
    defaultSettingsUpsert(),
  ];
}

// Both make the journal another one: what this page shows of the old one is
// stale, and its next steps go to the new one by its id; then it reloads.
export async function resetSettings(): Promise<void> {
  await replaceJournal(resetStatements(), "reset");
}

/**
 * Rejects at the first failing step; the steps before it stay done. The
 * screenshot files of the erased journal go with its transaction: a page of
 * the new journal may save one as soon as it has committed.
 */
export async function eraseAllData(): Promise<void> {
  const journal = await replaceJournal(eraseStatements(), "erase");
  clearCandleCache();
  await Promise.all(KEYED_PROVIDERS.map((kind) => deleteApiKey(kind)));
  const db = await getDb();
  await db.execute("VACUUM", [], journal);
}

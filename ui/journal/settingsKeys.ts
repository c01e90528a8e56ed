// The keys of the settings table and the values the schema seeds them with.
// What each value means belongs to the page that owns the key.

export const SETTING_KEYS = [
  "symbol",
  "default_pair",
  "active_pair",
  "recent_pairs",
  "custom_pairs",
  "default_timeframe",
  "active_sessions",
  "trading_style",
  "max_trades_per_day",
  "max_losses_per_day",
  "min_rr",
  "lock_logging",
  "theme",
  "font_family",
  "font_weight",
  "ui_zoom",
  "language",
  "onboarding_done",
  "checklist_draft",
  "journal_page_size",
  "ai_provider",
  "ai_model",
  "ai_base_url",
  "ai_depth",
  "broker_timezone",
  "last_backup",
] as const;

export type SettingKey = (typeof SETTING_KEYS)[number];

/** One key per review scope and period: the prefix, then scope and period. */
export const JOURNAL_REVIEW_KEY_PREFIX = "journal_review:";

/** The twelve settings the migrations write into a new journal. */
export const SEEDED_SETTINGS: Readonly<Partial<Record<SettingKey, string>>> = {
  symbol: "XAUUSD",
  default_timeframe: "H1",
  active_sessions: '["LONDON","NEW_YORK"]',
  theme: "system",
  max_trades_per_day: "3",
  max_losses_per_day: "2",
  min_rr: "2",
  lock_logging: "1",
  ai_provider: "none",
  ai_model: "",
  ai_base_url: "",
  broker_timezone: "us-dst",
};

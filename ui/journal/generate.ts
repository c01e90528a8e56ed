// Rule generation: a cloud model writes new rules from how the trader trades
// and a summary of the journal; a local model only picks entries of the
// built-in catalogue, which are then shown in the interface language. Also the
// choice lists the first-run setup shares.
import type { AiConfig } from "../ai/catalogue";
import { toProviderConfig } from "../ai/settings";
import { invoke } from "../shell/bridge";
import { currentLocale, translate, type Locale } from "../shell/i18n/lookup";
import type { Session } from "../shell/sessions";
import { daysAgo } from "./dailyLimits";
import { getDb } from "./db";
import {
  normalizeRuleText,
  pickSuggestions,
  rankSuggestions,
  suggestionsNotInRules,
  suggestionText,
  type CatalogueRule,
  type SuggestionOptions,
  type TradingStyle,
} from "./ruleCatalogue";
import { mostMissedRulesOnLosses } from "./rules";

export const TRADING_STYLES: readonly TradingStyle[] = ["Scalping", "Intraday", "Swing"];
export const GENERATION_TIMEFRAMES = ["M15", "H1", "H4"] as const;
export const GENERATION_SESSIONS = ["Asia", "London", "New York"] as const;
export type GenerationSession = (typeof GENERATION_SESSIONS)[number];

/** The display name of each stored session code. */
export const SESSION_NAMES: Record<Session, GenerationSession> = { ASIA: "Asia", LONDON: "London", NEW_YORK: "New York" };

export const isTradingStyle = (value: unknown): value is TradingStyle =>
  typeof value === "string" && (TRADING_STYLES as readonly string[]).includes(value);

export interface GenerationOptions {
  style: TradingStyle;
  timeframe: string;
  sessions: readonly string[];
  notes: string;
  useJournal: boolean;
  /** The trimmed texts of the page's non-blank rows, unsaved edits included. */
  existing: readonly string[];
  minRR: number | null;
}

export interface Suggestion {
  text: string;
  reason: string;
  required: boolean;
  offLanguage: boolean;
}

export interface RecentJournalFacts {
  text: string;
  lossEmotions: string[];
}

export const LANGUAGE_STOP_WORDS: Record<Locale, string> = {
  en:
    "the a an is are was has have been be and or of to with at on in by for from before after below above until when if " +
    "only not no this that it its my your than then wait waits closed closes closing price has candle's",
  id:
    "dan atau yang di ke dari sebelum sesudah setelah sudah belum tidak ada jika saat hanya dengan untuk harus minimal " +
    "maksimal sedang telah akan oleh pada dalam ini itu tersebut saya anda lebih kurang di atas bawah ditutup tutup melewati searah",
};

const STOP_WORDS: Record<Locale, Set<string>> = {
  en: new Set(LANGUAGE_STOP_WORDS.en.split(" ")),
  id: new Set(LANGUAGE_STOP_WORDS.id.split(" ")),
};

/** False when the text holds at least two stop words of the other language, and more of them than of its own. */
export function inLanguage(text: string, locale: Locale): boolean {
  const other: Locale = locale === "en" ? "id" : "en";
  const words = text.toLowerCase().match(/[\p{L}']+/gu) ?? [];
  const own = words.filter((word) => STOP_WORDS[locale].has(word)).length;
  const foreign = words.filter((word) => STOP_WORDS[other].has(word)).length;
  return !(foreign >= 2 && foreign > own);
}

const TOTALS_SQL =
  "SELECT COUNT(*) AS total, SUM(outcome = 'WIN') AS wins, SUM(outcome = 'LOSS') AS losses, SUM(followed_plan = 0) AS broken\n" +
  "FROM trades WHERE opened_at >= $1";
const LOSS_EMOTIONS_SQL =
  "SELECT emotion, COUNT(*) AS n FROM trades WHERE opened_at >= $1 AND outcome = 'LOSS' AND emotion IS NOT NULL\n" +
  "GROUP BY emotion ORDER BY n DESC";

/** The last 30 days in a few English lines, or null when no trade was opened then. */
export async function recentJournalFacts(now: Date = new Date()): Promise<RecentJournalFacts | null> {
  const since = daysAgo(30, now);
  const db = await getDb();
  const [totals, emotions, missed] = await Promise.all([
    db.select<{ total: number; wins: number | null; losses: number | null; broken: number | null }[]>(TOTALS_SQL, [since]),
    db.select<{ emotion: string; n: number }[]>(LOSS_EMOTIONS_SQL, [since]),
    mostMissedRulesOnLosses(since),
  ]);
  const total = totals[0]?.total ?? 0;
  if (total === 0) return null;
  const wins = totals[0].wins ?? 0;
  const losses = totals[0].losses ?? 0;
  const broken = totals[0].broken ?? 0;
  const rate = wins + losses > 0 ? ` (win rate ${Math.round((wins / (wins + losses)) * 100)}%)` : "";
  const lines = [`Last 30 days: ${total} trades, ${wins} wins, ${losses} losses${rate}, ${broken} logged against the plan.`];
  if (missed.length > 0) {
    lines.push(`Rules left unchecked on losing trades: ${missed.map((rule) => `"${rule.text}" ×${rule.count}`).join("; ")}.`);
  }
  if (emotions.length > 0) {
    lines.push(`Emotion at entry on losing trades: ${emotions.map((row) => `${row.emotion.toLowerCase()} ×${row.n}`).join(", ")}.`);
  }
  return { text: lines.join("\n"), lossEmotions: emotions.map((row) => row.emotion) };
}

const languageLine = (): string =>
  currentLocale() === "id" ? "Tulis setiap rule dan reason dalam Bahasa Indonesia." : "Write every rule and reason in English.";

const styleLine = (options: GenerationOptions): string => `Trading style: ${options.style}. Main timeframe: ${options.timeframe}.`;

const sessionsLine = (options: GenerationOptions): string =>
  `Sessions traded: ${options.sessions.length > 0 ? options.sessions.join(", ") : "not specified"}.`;

const noteLine = (options: GenerationOptions): string =>
  options.notes.trim() === "" ? "" : `Trader's note: ${options.notes.trim()}`;

const joinParts = (parts: readonly string[]): string => parts.filter((part) => part !== "").join("\n\n");

export function cloudRulesPrompt(options: GenerationOptions, facts: RecentJournalFacts | null): string {
  const journal = !options.useJournal
    ? ""
    : facts
      ? `Journal facts:\n${facts.text}`
      : "Journal: no trades in the last 30 days.";
  return joinParts([
    languageLine(),
    styleLine(options),
    sessionsLine(options),
    options.minRR === null ? "" : `Minimum planned reward:risk in the app: 1 : ${options.minRR}.`,
    options.existing.length > 0
      ? ["Already in the checklist (do not repeat these):", ...options.existing.map((text) => `- ${text}`)].join("\n")
      : "The trader has no checklist yet.",
    journal,
    noteLine(options),
    "Suggest 5 NEW checklist rules for this trader, each about a different topic (entry trigger, stop placement, news, reward:risk, emotions, trend).",
    languageLine(),
  ]);
}

export function pickRulesPrompt(
  options: GenerationOptions,
  facts: RecentJournalFacts | null,
  candidates: readonly CatalogueRule[],
): string {
  return joinParts([
    styleLine(options),
    sessionsLine(options),
    options.useJournal && facts ? `Journal facts:\n${facts.text}` : "",
    noteLine(options),
    ["Catalog (id — what it checks):", ...candidates.map((entry) => `${entry.id} — ${entry.about} [${entry.topic}]`)].join("\n"),
    "Pick the 5 catalog ids that suit this trader best, best first.",
  ]);
}

const suggestionOptions = (options: GenerationOptions): SuggestionOptions => ({
  style: options.style,
  timeframe: options.timeframe,
  sessions: options.sessions,
  minRR: options.minRR,
});

async function localPick(config: AiConfig, options: GenerationOptions, facts: RecentJournalFacts | null): Promise<Suggestion[]> {
  const chosen = suggestionOptions(options);
  const lossEmotions = options.useJournal && facts ? facts.lossEmotions : [];
  const candidates = rankSuggestions(suggestionsNotInRules(options.existing, chosen), chosen, lossEmotions);
  if (candidates.length === 0) throw new Error(translate("gen.catalogEmpty"));
  const ids = await invoke<string[]>("pick_rules", {
    config: toProviderConfig(config),
    prompt: pickRulesPrompt(options, facts, candidates),
    ids: candidates.map((entry) => entry.id),
  });
  const locale = currentLocale();
  return pickSuggestions(ids, candidates, 5, lossEmotions).map((entry) => ({
    text: suggestionText(entry, locale, chosen),
    reason: entry.reason[locale],
    required: entry.required,
    offLanguage: false,
  }));
}

/** Suggestions for the dialog; rejects with a message for the trader. */
export async function generateRules(config: AiConfig, options: GenerationOptions): Promise<Suggestion[]> {
  const facts = options.useJournal ? await recentJournalFacts() : null;
  if (config.kind === "local") return localPick(config, options, facts);
  const answers = await invoke<{ text: string; reason: string; required: boolean }[]>("generate_rules", {
    config: toProviderConfig(config),
    prompt: cloudRulesPrompt(options, facts),
  });
  const locale = currentLocale();
  const existing = new Set(options.existing.map(normalizeRuleText));
  const fresh = answers
    .map((answer) => ({
      text: answer.text,
      reason: answer.reason,
      required: answer.required,
      offLanguage: !inLanguage(answer.text, locale) || !inLanguage(answer.reason, locale),
    }))
    .filter((answer) => !existing.has(normalizeRuleText(answer.text)));
  if (fresh.length === 0) throw new Error(translate("gen.echo"));
  return fresh;
}

// The first-run setup's answers, what it reads and writes, and whether a
// journal needs it at all.
import { AI_PROVIDERS } from "../../ai/catalogue";
import { saveAiConfig } from "../../ai/settings";
import { getSetting, setSetting } from "../../journal/db";
import { isTradingStyle } from "../../journal/generate";
import type { TradingStyle } from "../../journal/ruleCatalogue";
import { parseMinRR } from "../../journal/rulesForm";
import { isBrokerZone, type BrokerZone } from "../../market/zones";
import { SCREENSHOT_TIMEFRAMES } from "../../timeline/api";
import { parseNumber } from "../format";
import { SESSIONS, type Session } from "../sessions";
import { markOnboardingDone } from "./needsOnboarding";

export type AiChoice = "local" | "cloud" | "none";

export interface OnboardingAnswers {
  pair: string;
  timeframe: string;
  style: TradingStyle;
  /** In the order they were switched on. */
  sessions: Session[];
  maxTrades: string;
  maxLosses: string;
  minRR: string;
  zone: BrokerZone;
  ai: AiChoice;
}

const startingAnswers = (): OnboardingAnswers => ({
  pair: "XAUUSD",
  timeframe: "H1",
  style: "Intraday",
  sessions: ["LONDON", "NEW_YORK"],
  maxTrades: "3",
  maxLosses: "2",
  minRR: "2",
  zone: "us-dst",
  ai: "none",
});

/** Shared by every step for the life of the interface, also through a change of language. */
export const ONBOARDING_ANSWERS: OnboardingAnswers = startingAnswers();

export const AI_CHOICES: ReadonlyArray<{
  value: AiChoice;
  title: string;
  chip?: { text: string; tone: "bull" | "accent" };
  body: string;
}> = [
  { value: "local", title: "onboarding.ai.local", chip: { text: "onboarding.ai.private", tone: "bull" }, body: "onboarding.ai.localBody" },
  { value: "cloud", title: "onboarding.ai.cloud", chip: { text: "onboarding.ai.capable", tone: "accent" }, body: "onboarding.ai.cloudBody" },
  { value: "none", title: "onboarding.ai.none", body: "onboarding.ai.noneBody" },
];

/** The step indicator's labels, steps 1 to 4. */
export const ONBOARDING_STEPS = [
  "onboarding.step.start",
  "onboarding.step.trading",
  "onboarding.step.market",
  "onboarding.step.ai",
] as const;

export { markOnboardingDone, needsOnboarding } from "./needsOnboarding";

const isSession = (value: unknown): value is Session => typeof value === "string" && (SESSIONS as readonly string[]).includes(value);
const isTimeframe = (value: string): boolean => (SCREENSHOT_TIMEFRAMES as readonly string[]).includes(value);

/** The stored choices over the starting answers; the pair and the AI choice are never read. */
export function applyStoredDefaults(answers: OnboardingAnswers, stored: Record<string, string | null>): void {
  const value = (key: string) => {
    const text = stored[key];
    return text === null || text === undefined || text === "" ? null : text;
  };
  const timeframe = value("default_timeframe");
  if (timeframe !== null && isTimeframe(timeframe)) answers.timeframe = timeframe;
  const style = value("trading_style");
  if (isTradingStyle(style)) answers.style = style;
  const sessions = value("active_sessions");
  if (sessions !== null) {
    try {
      const parsed: unknown = JSON.parse(sessions);
      if (Array.isArray(parsed)) answers.sessions = parsed.filter(isSession);
    } catch {
      // Not JSON: the starting sessions stay.
    }
  }
  answers.maxTrades = value("max_trades_per_day") ?? answers.maxTrades;
  answers.maxLosses = value("max_losses_per_day") ?? answers.maxLosses;
  answers.minRR = value("min_rr") ?? answers.minRR;
  const zone = value("broker_timezone");
  if (isBrokerZone(zone)) answers.zone = zone;
}

const DEFAULT_KEYS = [
  "default_timeframe",
  "active_sessions",
  "trading_style",
  "max_trades_per_day",
  "max_losses_per_day",
  "min_rr",
  "broker_timezone",
] as const;

let defaultsLoading: Promise<void> | null = null;

/** Once per interface run; a failed read leaves the starting answers. */
export function loadOnboardingDefaults(): Promise<void> {
  defaultsLoading ??= Promise.all(DEFAULT_KEYS.map((key) => getSetting(key))).then(
    (values) => applyStoredDefaults(ONBOARDING_ANSWERS, Object.fromEntries(DEFAULT_KEYS.map((key, i) => [key, values[i]]))),
    (error) => console.error("Failed to load the setup's defaults", error),
  );
  return defaultsLoading;
}

/** A whole number of 1 to 50, or null; the rules page also allows 0 (no limit), the setup does not. */
export function parseDailyLimit(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = parseNumber(trimmed);
  return value !== undefined && Number.isInteger(value) && value > 0 && value <= 50 ? value : null;
}

/** "2", "1:2", "1 : 1,5": above 0 and at most 20, or null. */
export const parseRewardRisk = (text: string): number | null => parseMinRR(text);

export const tradingStepValid = (answers: OnboardingAnswers): boolean =>
  parseDailyLimit(answers.maxTrades) !== null && parseDailyLimit(answers.maxLosses) !== null && parseRewardRisk(answers.minRR) !== null;

export async function saveStartStep(answers: OnboardingAnswers): Promise<void> {
  await setSetting("default_pair", answers.pair);
  await setSetting("active_pair", answers.pair);
  await setSetting("default_timeframe", answers.timeframe);
}

export async function saveTradingStep(answers: OnboardingAnswers): Promise<void> {
  const maxTrades = parseDailyLimit(answers.maxTrades);
  const maxLosses = parseDailyLimit(answers.maxLosses);
  const minRR = parseRewardRisk(answers.minRR);
  if (maxTrades === null || maxLosses === null || minRR === null) throw new Error("The daily limits are not valid.");
  await setSetting("trading_style", answers.style);
  await setSetting("active_sessions", JSON.stringify(answers.sessions));
  await setSetting("max_trades_per_day", String(maxTrades));
  await setSetting("max_losses_per_day", String(maxLosses));
  await setSetting("min_rr", String(minRR));
}

/** "No AI for now" keeps whatever provider was set up before. */
export async function saveAiStep(answers: OnboardingAnswers): Promise<void> {
  if (answers.ai === "local") {
    await saveAiConfig({ kind: "local", model: AI_PROVIDERS.local.defaultModel, baseUrl: AI_PROVIDERS.local.defaultBaseUrl });
  } else if (answers.ai === "cloud") {
    await saveAiConfig({ kind: "anthropic", model: AI_PROVIDERS.anthropic.defaultModel, baseUrl: "" });
  }
  await markOnboardingDone();
}

/** For tests: as if the interface had just been loaded. */
export function resetOnboardingRun(): void {
  defaultsLoading = null;
  Object.assign(ONBOARDING_ANSWERS, startingAnswers());
}

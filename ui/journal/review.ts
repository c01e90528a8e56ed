// The journal review: the facts for and against the trader are worked out
// here, with their numbers; the model only words a headline and three
// actions. The last review of each scope is kept in the settings.
import { isProviderKind, type AiConfig, type ProviderKind } from "../ai/catalogue";
import { toProviderConfig } from "../ai/settings";
import { invoke } from "../shell/bridge";
import { parseLocalIso } from "../shell/chartTime";
import { currentLocale, LOCALE_TAGS, translate } from "../shell/i18n/lookup";
import { sessionAt } from "../market/levels";
import { plannedRR, type TradeRecord } from "./api";
import { getDb, getSetting, JOURNAL_REVIEW_KEY_PREFIX, setSetting } from "./db";
import type { TradingLimits } from "./rules";

export interface ReviewFact {
  kind: "strength" | "weakness";
  text: string;
  /** Rests on fewer than 5 closed trades. */
  small: boolean;
  weight: number;
}

export interface StoredFact {
  text: string;
  small: boolean;
}

export interface JournalFacts {
  strengths: StoredFact[];
  weaknesses: StoredFact[];
}

export interface StoredReview {
  headline: string;
  actions: string[];
  strengths: StoredFact[];
  weaknesses: StoredFact[];
  trades: number;
  createdAt: string;
  provider: ProviderKind;
  model: string;
  ms: number;
}

export interface BrokenRule {
  text: string;
  count: number;
}

export interface WinLoss {
  wins: number;
  losses: number;
  closed: number;
  rate: number | null;
}

export const REVIEW_MIN_CLOSED = 5;
const FACTS_PER_KIND = 4;
const SMALL_SAMPLE = 5;
const MIN_GAP = 0.15;
// Rates are ratios of small counts; a gap of exactly 0.15 must count as 0.15.
const EPSILON = 1e-9;

export const NO_AI_CONNECTED = "No AI provider is connected.";

export function winLoss(trades: readonly TradeRecord[]): WinLoss {
  let wins = 0;
  let losses = 0;
  for (const trade of trades) {
    if (trade.outcome === "WIN") wins += 1;
    else if (trade.outcome === "LOSS") losses += 1;
  }
  const closed = wins + losses;
  return { wins, losses, closed, rate: closed === 0 ? null : wins / closed };
}

/** 100 × the fraction rounded half up, and "%": 0.6667 → 67%. */
export const percentText = (fraction: number): string => `${Math.round(fraction * 100 + EPSILON)}%`;

const roundHalfUp1 = (n: number): number => Math.round(n * 10 + EPSILON) / 10;

const farFrom = (rate: number, baseline: number): boolean => Math.abs(rate - baseline) >= MIN_GAP - EPSILON;

const BROKEN_RULE_SQL =
  "SELECT r.text AS text, COUNT(*) AS count FROM trade_rule_checks c JOIN rules r ON r.id = c.rule_id " +
  "WHERE c.checked = 0 AND c.trade_id IN (";

/** The rule most often left unticked on the losing trades, or null; no query without a loss. */
export async function mostBrokenRule(trades: readonly TradeRecord[]): Promise<BrokenRule | null> {
  const losing = trades.filter((trade) => trade.outcome === "LOSS").map((trade) => trade.id);
  if (losing.length === 0) return null;
  const placeholders = losing.map((_, i) => `$${i + 1}`).join(", ");
  const db = await getDb();
  const rows = await db.select<BrokenRule[]>(
    `${BROKEN_RULE_SQL}${placeholders}) GROUP BY r.id ORDER BY count DESC, r.position LIMIT 1`,
    losing,
  );
  return rows[0] ?? null;
}

function groupFacts(
  trades: readonly TradeRecord[],
  keyOf: (trade: TradeRecord) => string | null,
  nameOf: (key: string) => string,
  baseline: number,
): ReviewFact[] {
  const groups = new Map<string, TradeRecord[]>();
  for (const trade of trades) {
    const key = keyOf(trade);
    if (key === null) continue;
    const list = groups.get(key);
    if (list) list.push(trade);
    else groups.set(key, [trade]);
  }
  const facts: ReviewFact[] = [];
  for (const [key, list] of groups) {
    const { wins, closed, rate } = winLoss(list);
    if (rate === null || closed < 3 || !farFrom(rate, baseline)) continue;
    facts.push({
      kind: rate > baseline ? "strength" : "weakness",
      text: translate("review.fact.group", { name: nameOf(key), wins, closed, rate: percentText(rate) }),
      small: closed < SMALL_SAMPLE,
      weight: Math.abs(rate - baseline) * Math.sqrt(closed),
    });
  }
  return facts;
}

const byWeight = (facts: readonly ReviewFact[], kind: ReviewFact["kind"]): StoredFact[] =>
  facts
    .filter((fact) => fact.kind === kind)
    .map((fact, order) => ({ fact, order }))
    .sort((a, b) => Number(a.fact.small) - Number(b.fact.small) || b.fact.weight - a.fact.weight || a.order - b.order)
    .slice(0, FACTS_PER_KIND)
    .map(({ fact }) => ({ text: fact.text, small: fact.small }));

/** Every fact in the order it is produced; `brokenRule` is `mostBrokenRule` of the same trades. */
export function reviewFactList(
  trades: readonly TradeRecord[],
  limits: TradingLimits,
  brokenRule: BrokenRule | null,
): ReviewFact[] {
  const facts: ReviewFact[] = [];
  const overall = winLoss(trades);
  const baseline = overall.rate ?? 0;

  if (overall.rate !== null && overall.closed >= 5 && (overall.rate >= 0.55 || overall.rate <= 0.4)) {
    facts.push({
      kind: overall.rate >= 0.55 ? "strength" : "weakness",
      text: translate("review.fact.overall", { wins: overall.wins, closed: overall.closed, rate: percentText(overall.rate) }),
      small: false,
      weight: Math.abs(overall.rate - 0.5) * Math.sqrt(overall.closed),
    });
  }

  const kept = winLoss(trades.filter((trade) => trade.followedPlan));
  const broke = winLoss(trades.filter((trade) => !trade.followedPlan));
  if (kept.rate !== null && broke.rate !== null) {
    const values = {
      kept: percentText(kept.rate),
      keptN: kept.closed,
      broke: percentText(broke.rate),
      brokeN: broke.closed,
    };
    const weightOf = (gap: number) => gap * Math.sqrt(kept.closed + broke.closed);
    if (kept.closed >= 3 && broke.closed >= 2 && kept.rate - broke.rate >= MIN_GAP - EPSILON) {
      const weight = weightOf(kept.rate - broke.rate);
      facts.push({ kind: "strength", text: translate("review.fact.planKept", values), small: kept.closed < SMALL_SAMPLE, weight });
      facts.push({ kind: "weakness", text: translate("review.fact.planBroken", values), small: broke.closed < SMALL_SAMPLE, weight });
    } else if (kept.closed >= 2 && broke.closed >= 3 && broke.rate - kept.rate >= MIN_GAP - EPSILON) {
      facts.push({
        kind: "weakness",
        text: translate("review.fact.planReview", values),
        small: kept.closed < SMALL_SAMPLE,
        weight: weightOf(broke.rate - kept.rate),
      });
    }
  }

  const weekday = new Intl.DateTimeFormat(currentLocale() === "id" ? LOCALE_TAGS.id : LOCALE_TAGS.en, { weekday: "long" });
  facts.push(
    ...groupFacts(trades, (trade) => trade.setupName, (name) => name, baseline),
    ...groupFacts(trades, (trade) => trade.emotion, (code) => translate(`emotion.${code}`), baseline),
    ...groupFacts(
      trades,
      (trade) => sessionAt(parseLocalIso(trade.openedAt).getTime() / 1000),
      (session) => translate("review.session", { name: translate(`patterns.session.${session}`) }),
      baseline,
    ),
    ...groupFacts(trades, (trade) => trade.direction, (direction) => direction, baseline),
    ...groupFacts(
      trades,
      (trade) => String(parseLocalIso(trade.openedAt).getDay()),
      (day) => {
        // Any date with that weekday names it.
        const date = new Date(2024, 0, 7 + Number(day));
        return weekday.format(date);
      },
      baseline,
    ),
  );

  const ordered = trades.map((trade, order) => ({ trade, order })).sort((a, b) =>
    a.trade.openedAt < b.trade.openedAt ? -1 : a.trade.openedAt > b.trade.openedAt ? 1 : a.order - b.order,
  );
  const afterLoss = ordered
    .filter(({ trade }, i) => {
      const before = ordered[i - 1]?.trade;
      return before !== undefined && before.outcome === "LOSS" && before.openedAt.slice(0, 10) === trade.openedAt.slice(0, 10);
    })
    .map(({ trade }) => trade);
  const next = winLoss(afterLoss);
  if (next.rate !== null && next.closed >= 3 && farFrom(next.rate, baseline)) {
    facts.push({
      kind: next.rate < baseline ? "weakness" : "strength",
      text: translate("review.fact.afterLoss", { rate: percentText(next.rate), closed: next.closed }),
      small: next.closed < SMALL_SAMPLE,
      weight: Math.abs(next.rate - baseline) * Math.sqrt(next.closed),
    });
  }

  if (limits.maxTradesPerDay > 0) {
    const perDay = new Map<string, number>();
    for (const trade of trades) perDay.set(trade.openedAt.slice(0, 10), (perDay.get(trade.openedAt.slice(0, 10)) ?? 0) + 1);
    const days = [...perDay.values()].filter((count) => count > limits.maxTradesPerDay).length;
    if (days > 0) {
      facts.push({
        kind: "weakness",
        text: translate("review.fact.overLimit", { days, max: limits.maxTradesPerDay }),
        small: false,
        weight: days,
      });
    }
  }

  const noStop = trades.filter((trade) => trade.stopLoss === null).length;
  if (noStop > 0) facts.push({ kind: "weakness", text: translate("review.fact.noStop", { n: noStop }), small: false, weight: noStop * 0.8 });

  const planned = trades.map(plannedRR).filter((rr): rr is number => rr !== null);
  if (planned.length >= 3) {
    const below = planned.filter((rr) => roundHalfUp1(rr) < limits.minRR).length;
    const min = String(limits.minRR);
    if (below / planned.length >= 0.25) {
      facts.push({
        kind: "weakness",
        text: translate("review.fact.rrBelow", { n: below, total: planned.length, min }),
        small: false,
        weight: below * 0.6,
      });
    } else if (below === 0) {
      facts.push({
        kind: "strength",
        text: translate("review.fact.rrKept", { total: planned.length, min }),
        small: false,
        weight: Math.sqrt(planned.length) * 0.4,
      });
    }
  }

  if (brokenRule !== null && brokenRule.count >= 2) {
    facts.push({
      kind: "weakness",
      text: translate("review.fact.brokenRule", { rule: brokenRule.text, n: brokenRule.count }),
      small: false,
      weight: brokenRule.count * 0.7,
    });
  }
  return facts;
}

/** At most four strengths and four weaknesses, the weightiest first; small samples last. */
export function selectFacts(facts: readonly ReviewFact[]): JournalFacts {
  return { strengths: byWeight(facts, "strength"), weaknesses: byWeight(facts, "weakness") };
}

export async function journalFacts(trades: readonly TradeRecord[], limits: TradingLimits): Promise<JournalFacts> {
  return selectFacts(reviewFactList(trades, limits, await mostBrokenRule(trades)));
}

const factLine = (fact: StoredFact): string => `- ${fact.text}${fact.small ? " (small sample)" : ""}`;

/** The text sent to `review_journal`. */
export function reviewPrompt(scopeLabel: string, trades: readonly TradeRecord[], facts: JournalFacts): string {
  const { wins, losses, closed } = winLoss(trades);
  const { strengths, weaknesses } = facts;
  const biggest = [
    strengths.length > 0 ? `Biggest strength: ${strengths[0].text}` : "",
    weaknesses.length > 0 ? `Biggest leak: ${weaknesses[0].text}` : "",
  ]
    .filter((line) => line !== "")
    .join("\n");
  return [
    `Journal: ${scopeLabel}, ${trades.length} trades (${wins} wins, ${losses} losses, ${trades.length - closed} break-even or open).`,
    biggest,
    strengths.length > 0
      ? ["What is working (good):", ...strengths.map(factLine)].join("\n")
      : "Nothing stands out as clearly working yet.",
    weaknesses.length > 0
      ? ["What is costing the trader (bad):", ...weaknesses.map(factLine)].join("\n")
      : "Nothing stands out as clearly costing the trader yet.",
    currentLocale() === "id" ? "Tulis headline dan actions dalam Bahasa Indonesia." : "Write the headline and actions in English.",
  ]
    .filter((part) => part !== "")
    .join("\n\n");
}

export async function writeReview(
  config: AiConfig,
  scopeLabel: string,
  trades: readonly TradeRecord[],
  limits: TradingLimits,
): Promise<StoredReview> {
  if (config.kind === "none") throw new Error(NO_AI_CONNECTED);
  const started = Date.now();
  const facts = await journalFacts(trades, limits);
  const providerConfig = toProviderConfig(config);
  const reply = await invoke<{ headline: string; actions: string[] }>("review_journal", {
    config: providerConfig,
    prompt: reviewPrompt(scopeLabel, trades, facts),
  });
  return {
    headline: reply.headline,
    actions: reply.actions,
    strengths: facts.strengths,
    weaknesses: facts.weaknesses,
    trades: trades.length,
    createdAt: new Date().toISOString(),
    provider: providerConfig.kind,
    model: config.model,
    ms: Date.now() - started,
  };
}

const reviewKey = (scope: string): string => `${JOURNAL_REVIEW_KEY_PREFIX}${scope}`;

const isFactList = (value: unknown): value is StoredFact[] =>
  Array.isArray(value) &&
  value.every((fact) => typeof fact === "object" && fact !== null && typeof fact.text === "string" && typeof fact.small === "boolean");

/** A stored review, or null when the text is not one. */
export function parseStoredReview(text: string | null): StoredReview | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const review = value as Record<string, unknown>;
  const ok =
    typeof review.headline === "string" &&
    Array.isArray(review.actions) &&
    review.actions.every((action) => typeof action === "string") &&
    isFactList(review.strengths) &&
    isFactList(review.weaknesses) &&
    typeof review.trades === "number" &&
    typeof review.createdAt === "string" &&
    !Number.isNaN(Date.parse(review.createdAt)) &&
    isProviderKind(review.provider) &&
    typeof review.model === "string" &&
    typeof review.ms === "number";
  return ok ? (review as unknown as StoredReview) : null;
}

export async function loadReview(scope: string): Promise<StoredReview | null> {
  return parseStoredReview(await getSetting(reviewKey(scope)));
}

export function saveReview(scope: string, review: StoredReview): Promise<void> {
  const { headline, actions, strengths, weaknesses, trades, createdAt, provider, model, ms } = review;
  return setSetting(reviewKey(scope), JSON.stringify({ headline, actions, strengths, weaknesses, trades, createdAt, provider, model, ms }));
}

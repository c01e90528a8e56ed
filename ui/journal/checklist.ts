// The pre-trade checklist's data: the day's draft ticks, the dialog's context,
// the way into a new trade, and the period figures of the dashboard.
import { useCallback, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { wait } from "../shell/kit/wait";
import { periodStart, type ChecklistChecks } from "./api";
import { loadDailyLimits, daysAgo, todayLocal, type DailyLimits } from "./dailyLimits";
import { getDb, getSetting, setSetting } from "./db";
import { loadActiveRules, type RuleRecord } from "./rules";

export type { ChecklistChecks } from "./api";

export interface ChecklistContext {
  rules: RuleRecord[];
  limits: DailyLimits;
  draft: ChecklistChecks;
}

export interface ChecklistResult {
  checks: ChecklistChecks;
  followedPlan: boolean;
  overrideReason: string | null;
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The checks of a stored draft when it was written today; empty otherwise. */
export function draftChecks(stored: string | null, today: string): ChecklistChecks {
  try {
    const draft: unknown = JSON.parse(stored ?? "null");
    if (!isPlainObject(draft) || draft.day !== today || !isPlainObject(draft.checks)) return {};
    const checks: ChecklistChecks = {};
    for (const [id, checked] of Object.entries(draft.checks)) if (typeof checked === "boolean") checks[id] = checked;
    return checks;
  } catch {
    return {};
  }
}

export async function loadChecklistDraft(): Promise<ChecklistChecks> {
  try {
    return draftChecks(await getSetting("checklist_draft"), todayLocal());
  } catch {
    return {};
  }
}

export function saveChecklistDraft(checks: ChecklistChecks): Promise<void> {
  return setSetting("checklist_draft", JSON.stringify({ day: todayLocal(), checks }));
}

export function clearChecklistDraft(): Promise<void> {
  return setSetting("checklist_draft", "null");
}

export async function loadChecklistContext(): Promise<ChecklistContext> {
  const [rules, limits, draft] = await Promise.all([loadActiveRules(), loadDailyLimits(), loadChecklistDraft()]);
  return { rules, limits, draft };
}

/** Opens the trade page for a new trade with the checklist's data already loaded. */
export function useStartTrade(): { start: () => void; busy: boolean } {
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const started = useRef(false);
  const start = useCallback(() => {
    if (started.current) return;
    started.current = true;
    setBusy(true);
    Promise.all([loadChecklistContext(), wait(300)]).then(
      ([checklist]) => navigate("/journal/new", { state: { checklist } }),
      () => navigate("/journal/new"),
    );
  }, [navigate]);
  return { start, busy };
}

// --- dashboard figures -------------------------------------------------------------

export interface PeriodCounts {
  total: number;
  wins: number | null;
  losses: number | null;
  followed: number | null;
}

export interface DashboardStats {
  winRate30: number | null;
  winRateDelta: number | null;
  week: { wins: number; losses: number; total: number; winRate: number | null };
  adherence: { followed: number; total: number };
}

export interface DayStats {
  day: string;
  trades: number;
  wins: number;
  losses: number;
  followed: number;
}

const PERIOD_COUNTS =
  "SELECT COUNT(*) AS total, SUM(outcome = 'WIN') AS wins, SUM(outcome = 'LOSS') AS losses, SUM(followed_plan = 1) AS followed " +
  "FROM trades WHERE ($1 IS NULL OR symbol = $1) AND opened_at >= $2 AND ($3 IS NULL OR opened_at < $3)";

const DAILY_STATS =
  "SELECT substr(opened_at, 1, 10) AS day, COUNT(*) AS trades, COALESCE(SUM(outcome = 'WIN'), 0) AS wins, " +
  "COALESCE(SUM(outcome = 'LOSS'), 0) AS losses, COALESCE(SUM(followed_plan = 1), 0) AS followed " +
  "FROM trades WHERE ($1 IS NULL OR symbol = $1) AND opened_at >= $2 GROUP BY day ORDER BY day";

export async function periodCounts(symbol: string | null, since: string, until: string | null): Promise<PeriodCounts> {
  const db = await getDb();
  const rows = await db.select<PeriodCounts[]>(PERIOD_COUNTS, [symbol, since, until]);
  return rows[0] ?? { total: 0, wins: null, losses: null, followed: null };
}

export function winRateOf(counts: PeriodCounts): number | null {
  const wins = counts.wins ?? 0;
  const losses = counts.losses ?? 0;
  return wins + losses === 0 ? null : wins / (wins + losses);
}

export async function dashboardStats(symbol: string | null): Promise<DashboardStats> {
  const [last30, previous30, week] = await Promise.all([
    periodCounts(symbol, daysAgo(30), null),
    periodCounts(symbol, daysAgo(60), daysAgo(30)),
    periodCounts(symbol, periodStart("This week") ?? daysAgo(6), null),
  ]);
  const rate30 = winRateOf(last30);
  const ratePrevious = winRateOf(previous30);
  return {
    winRate30: rate30,
    winRateDelta: rate30 !== null && ratePrevious !== null ? Math.round((rate30 - ratePrevious) * 100) || 0 : null,
    week: { wins: week.wins ?? 0, losses: week.losses ?? 0, total: week.total, winRate: winRateOf(week) },
    adherence: { followed: last30.followed ?? 0, total: last30.total },
  };
}

export async function dailyStats(symbol: string | null, since: string): Promise<DayStats[]> {
  const db = await getDb();
  return db.select<DayStats[]>(DAILY_STATS, [symbol, since]);
}

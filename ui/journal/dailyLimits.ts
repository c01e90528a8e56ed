// Today's trades and losses against the daily limits, shared by the sidebar,
// the checklist and the pages that log trades.
import { useEffect, useState } from "react";
import { toLocalIso } from "../shell/chartTime";
import { getDb } from "./db";
import { TRADES_CHANGED_EVENT } from "./events";

export interface DailyLimits {
  trades: number;
  maxTrades: number;
  losses: number;
  maxLosses: number;
  lockLogging: boolean;
}

export const lossLimitHit = (limits: DailyLimits): boolean => limits.maxLosses > 0 && limits.losses >= limits.maxLosses;
export const tradeLimitHit = (limits: DailyLimits): boolean => limits.maxTrades > 0 && limits.trades >= limits.maxTrades;
export const loggingLocked = (limits: DailyLimits): boolean =>
  limits.lockLogging && (lossLimitHit(limits) || tradeLimitHit(limits));

/** Today's local date, YYYY-MM-DD. */
export const todayLocal = (now: Date = new Date()): string => toLocalIso(now).slice(0, 10);

/** The local date n calendar days before today. */
export function daysAgo(n: number, now: Date = new Date()): string {
  return todayLocal(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n));
}

const TODAY_COUNTS =
  "SELECT COUNT(*) AS trades, SUM(outcome = 'LOSS') AS losses FROM trades WHERE substr(opened_at, 1, 10) = $1";
const LIMIT_SETTINGS =
  "SELECT key, value FROM settings WHERE key IN ('max_trades_per_day', 'max_losses_per_day', 'lock_logging')";

/**
 * A limit setting as a number. Unlike the rules page, which offers its defaults
 * for a missing value, enforcement reads a missing or unreadable one as 0: no
 * limit, and no lock.
 */
function settingNumber(text: string | undefined): number {
  const n = Number(text ?? 0);
  return Number.isFinite(n) ? n : 0;
}

export async function loadDailyLimits(): Promise<DailyLimits> {
  const db = await getDb();
  const [rows, settings] = await Promise.all([
    db.select<{ trades: number; losses: number | null }[]>(TODAY_COUNTS, [todayLocal()]),
    db.select<{ key: string; value: string }[]>(LIMIT_SETTINGS),
  ]);
  const stored = new Map(settings.map((row) => [row.key, row.value]));
  return {
    trades: rows[0]?.trades ?? 0,
    maxTrades: settingNumber(stored.get("max_trades_per_day")),
    losses: rows[0]?.losses ?? 0,
    maxLosses: settingNumber(stored.get("max_losses_per_day")),
    lockLogging: settingNumber(stored.get("lock_logging")) === 1,
  };
}

export function useDailyLimits(): DailyLimits | null {
  const [limits, setLimits] = useState<DailyLimits | null>(null);
  useEffect(() => {
    let live = true;
    const load = () => {
      loadDailyLimits().then(
        (loaded) => live && setLimits(loaded),
        (error) => console.error("Failed to load daily limits", error),
      );
    };
    load();
    window.addEventListener(TRADES_CHANGED_EVENT, load);
    return () => {
      live = false;
      window.removeEventListener(TRADES_CHANGED_EVENT, load);
    };
  }, []);
  return limits;
}

// What the dashboard works out without the database: whether the market is
// open, which day of screenshots it shows, its four figures and the activity
// calendar's grid, tones, summary and tooltip place.
import { dayOfIso, toLocalIso } from "../shell/chartTime";
import { LOCALE_TAGS, type Locale } from "../shell/i18n/lookup";
import { sessionAt, type TradingSession } from "../market/levels";
import type { ScreenshotRecord } from "../timeline/api";
import type { DashboardStats, DayStats } from "./checklist";
import type { DailyLimits } from "./dailyLimits";

export type MarketState = "closed" | TradingSession;

/**
 * The weekend as the header tells it: all of Saturday, Friday from 21:00 UTC
 * and Sunday before 22:00 UTC. The candle store keeps its own, wider closure
 * for coverage; the two answer different questions.
 */
export function marketState(now: Date = new Date()): MarketState {
  const day = now.getUTCDay();
  const hour = now.getUTCHours();
  if (day === 6 || (day === 5 && hour >= 21) || (day === 0 && hour < 22)) return "closed";
  return sessionAt(Math.floor(now.getTime() / 1000));
}

/** "—" for no value, else a whole percentage. */
export const percentOrDash = (fraction: number | null): string =>
  fraction === null ? "—" : `${Math.round(fraction * 100)}%`;

/**
 * The screenshots the timeline card shows, oldest first: today's when there
 * are any, else those of the newest day. `newestFirst` is the list as loaded.
 */
export function shownDayShots(newestFirst: readonly ScreenshotRecord[], today: string): ScreenshotRecord[] {
  if (newestFirst.length === 0) return [];
  const day = newestFirst.some((shot) => dayOfIso(shot.chartTime) === today) ? today : dayOfIso(newestFirst[0].chartTime);
  return newestFirst.filter((shot) => dayOfIso(shot.chartTime) === day).reverse();
}

// --- figures -----------------------------------------------------------------

export type TileTone = "bull" | "bear" | "muted";

export interface Tile {
  label: string;
  value: string;
  note: string;
  tone: TileTone;
}

type Translate = (key: string, vars?: Record<string, string | number>) => string;
type TranslatePlural = (key: string, n: number, vars?: Record<string, string | number>) => string;

export function dashboardTiles(stats: DashboardStats, limits: DailyLimits | null, t: Translate, tn: TranslatePlural): Tile[] {
  const delta = stats.winRateDelta;
  const week = stats.week;
  const weekNote =
    week.winRate === null
      ? tn("dashboard.trades", week.total)
      : `${tn("dashboard.trades", week.total)} · ${t("dashboard.winRateShort", { pct: percentOrDash(week.winRate) })}`;

  let todayNote = "";
  let todayTone: TileTone = "muted";
  if (limits !== null && limits.maxTrades > 0) {
    const left = Math.max(0, limits.maxTrades - limits.trades);
    if (left > 0) todayNote = tn("dashboard.tradesLeft", left);
    else {
      todayNote = t("dashboard.limitReached");
      todayTone = "bear";
    }
  }

  const { followed, total } = stats.adherence;
  return [
    {
      label: t("dashboard.winRate30"),
      value: percentOrDash(stats.winRate30),
      note: delta === null ? t("dashboard.noComparison") : t("dashboard.vsLast", { d: delta >= 0 ? `+${delta}` : String(delta) }),
      tone: delta === null ? "muted" : delta >= 0 ? "bull" : "bear",
    },
    { label: t("dashboard.thisWeek"), value: `${week.wins}W · ${week.losses}L`, note: weekNote, tone: "bull" },
    {
      label: t("dashboard.tradesToday"),
      value: limits === null ? "—" : `${limits.trades} / ${limits.maxTrades}`,
      note: todayNote,
      tone: todayTone,
    },
    {
      label: t("dashboard.adherence"),
      value: total > 0 ? percentOrDash(followed / total) : "—",
      note: total > 0 ? t("dashboard.adherenceNote", { n: followed, total }) : t("dashboard.noTrades30"),
      tone: "bull",
    },
  ];
}

// --- activity calendar -------------------------------------------------------

export const HEATMAP_WEEKS = 52;
export const HEATMAP_DAYS = 5;
export const CELL_PX = 16;
export const PITCH_PX = 20;
export const LABEL_COLUMN_PX = 32;
export const GRID_WIDTH_PX = LABEL_COLUMN_PX + HEATMAP_WEEKS * PITCH_PX - (PITCH_PX - CELL_PX);

export type HeatmapMode = "result" | "plan";
export type DayTone = "win" | "loss" | "even";

/** The Monday 51 weeks before this week's, at local midnight. */
export function heatmapStart(now: Date = new Date()): Date {
  const back = (now.getDay() + 6) % 7;
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - back - 7 * (HEATMAP_WEEKS - 1));
}

/** The date of column `c` (a week) and row `r` (Monday to Friday), in local calendar days. */
export function cellDate(start: Date, c: number, r: number): Date {
  return new Date(start.getFullYear(), start.getMonth(), start.getDate() + 7 * c + r);
}

export const dayKey = (date: Date): string => dayOfIso(toLocalIso(date));

export function dayTone(row: DayStats, mode: HeatmapMode): DayTone {
  if (mode === "plan") return row.followed === row.trades ? "win" : "loss";
  if (row.wins > row.losses) return "win";
  if (row.losses > row.wins) return "loss";
  return "even";
}

export function cellOpacity(row: DayStats, tone: DayTone): number {
  if (tone === "even") return 0.5;
  if (row.trades >= 3) return 1;
  return row.trades === 2 ? 0.65 : 0.35;
}

/** The short month name above each column, or null where none shows. */
export function monthLabels(start: Date, locale: Locale): (string | null)[] {
  const format = new Intl.DateTimeFormat(LOCALE_TAGS[locale], { month: "short" });
  const monday = (c: number) => cellDate(start, c, 0);
  return Array.from({ length: HEATMAP_WEEKS }, (_, c) => {
    if (c === 0) return monday(2).getMonth() === monday(0).getMonth() ? format.format(monday(0)) : null;
    return monday(c).getMonth() === monday(c - 1).getMonth() ? null : format.format(monday(c));
  });
}

/** Short names of Monday, Wednesday and Friday; the other two rows stay blank. */
export function weekdayLabels(start: Date, locale: Locale): string[] {
  const format = new Intl.DateTimeFormat(LOCALE_TAGS[locale], { weekday: "short" });
  return Array.from({ length: HEATMAP_DAYS }, (_, r) => (r % 2 === 0 ? format.format(cellDate(start, 0, r)) : ""));
}

export function fullDateText(date: Date, locale: Locale): string {
  return new Intl.DateTimeFormat(LOCALE_TAGS[locale], { weekday: "short", month: "short", day: "numeric", year: "numeric" }).format(date);
}

export interface HeatmapSummary {
  days: number;
  trades: number;
  streak: number;
}

/** Rows in day order; days without trades do not break a streak. */
export function heatmapSummary(rows: readonly DayStats[], mode: HeatmapMode): HeatmapSummary {
  let trades = 0;
  let run = 0;
  let streak = 0;
  for (const row of rows) {
    trades += row.trades;
    run = dayTone(row, mode) === "win" ? run + 1 : 0;
    streak = Math.max(streak, run);
  }
  return { days: rows.length, trades, streak };
}

export interface TooltipPlace {
  left: number;
  top: number;
  /** Shifts by a share of the tooltip's own size: 0, -0.5 or -1. */
  shiftX: number;
  shiftY: number;
}

export function tooltipPlace(c: number, r: number): TooltipPlace {
  return {
    left: LABEL_COLUMN_PX + c * PITCH_PX + 8,
    top: 22 + r * PITCH_PX + (r <= 1 ? 22 : -6),
    shiftX: c > 42 ? -1 : c >= 8 ? -0.5 : 0,
    shiftY: r >= 2 ? -1 : 0,
  };
}

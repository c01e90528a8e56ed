// The timeline page's pure rules: the view remembered across visits, which
// screenshot stays selected, its neighbours, and the filmstrip's day groups.
import { dayOfIso, parseLocalIso, toLocalIso } from "../shell/chartTime";
import type { ScreenshotRecord } from "./api";

export const TIMELINE_FILTERS = ["All", "M15", "H1", "H4", "D1"] as const;
export type TimelineFilter = (typeof TIMELINE_FILTERS)[number];
export const PANEL_TABS = ["Details", "AI Analysis"] as const;
export type PanelTab = (typeof PANEL_TABS)[number];

export interface TimelineView {
  filter: TimelineFilter;
  /** None means today. */
  untilDay: string | null;
  selectedId: number | null;
  panelTab: PanelTab;
}

export const DEFAULT_VIEW: TimelineView = { filter: "All", untilDay: null, selectedId: null, panelTab: "Details" };

// Kept in memory for the rest of the run, never stored.
let remembered: TimelineView = DEFAULT_VIEW;

export const rememberedView = (): TimelineView => remembered;

/** Today's day is remembered as none, so a return on a later date shows that date. */
export function rememberView(view: TimelineView, today: string): void {
  remembered = { ...view, untilDay: view.untilDay === today ? null : view.untilDay };
}

export function forgetView(): void {
  remembered = DEFAULT_VIEW;
}

export const todayDay = (now = new Date()): string => dayOfIso(toLocalIso(now));

/** The selection stays while listed; otherwise the newest listed screenshot, or none. */
export function keptSelection(list: readonly ScreenshotRecord[], selectedId: number | null): number | null {
  if (selectedId !== null && list.some((shot) => shot.id === selectedId)) return selectedId;
  return list[0]?.id ?? null;
}

/** In the newest-first list the older neighbour comes next, the newer one before. */
export function neighbours(list: readonly ScreenshotRecord[], id: number | null): { older: ScreenshotRecord | null; newer: ScreenshotRecord | null } {
  const i = list.findIndex((shot) => shot.id === id);
  if (i < 0) return { older: null, newer: null };
  return { older: list[i + 1] ?? null, newer: list[i - 1] ?? null };
}

/** After a delete: the older neighbour, else the newer one, else none. */
export function selectionAfterDelete(list: readonly ScreenshotRecord[], id: number): number | null {
  const { older, newer } = neighbours(list, id);
  return older?.id ?? newer?.id ?? null;
}

export interface DayGroup {
  day: string;
  shots: ScreenshotRecord[];
}

/** The listed screenshots oldest first, in runs of one day. */
export function filmstripGroups(list: readonly ScreenshotRecord[]): DayGroup[] {
  const groups: DayGroup[] = [];
  for (let i = list.length - 1; i >= 0; i--) {
    const shot = list[i];
    const day = dayOfIso(shot.chartTime);
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.shots.push(shot);
    else groups.push({ day, shots: [shot] });
  }
  return groups;
}

/** "today", "yesterday" (the day of the moment 24 hours ago) or null. */
export function relativeDay(day: string, now = new Date()): "today" | "yesterday" | null {
  if (day === todayDay(now)) return "today";
  if (day === todayDay(new Date(now.getTime() - 24 * 3600 * 1000))) return "yesterday";
  return null;
}

export const dayDate = (day: string): Date => parseLocalIso(day);

/** The empty panel's {what}: the active pair (none for all pairs) and the filter (when not All), joined by a space. */
export function emptyWhat(pair: string | null, filter: TimelineFilter): string {
  return [pair, filter === "All" ? null : filter].filter((part) => part !== null).join(" ");
}

/** The image fitted into the available area, keeping its aspect ratio, each side truncated to a whole pixel. */
export function fitBox(natural: { w: number; h: number }, room: { w: number; h: number }): { w: number; h: number } {
  const ratio = Math.min(room.w / natural.w, room.h / natural.h);
  if (!Number.isFinite(ratio) || ratio <= 0) return { w: 0, h: 0 };
  return { w: Math.trunc(natural.w * ratio), h: Math.trunc(natural.h * ratio) };
}

/** The navigation state with which other pages open the timeline on one screenshot. */
export interface TimelineFocus {
  focus: { id: number; chartTime: string; symbol: string };
}

/** The focus of a navigation state, when it is one. */
export function focusOf(state: unknown): TimelineFocus["focus"] | null {
  const focus = (state as Partial<TimelineFocus> | null)?.focus;
  if (!focus || typeof focus !== "object") return null;
  const { id, chartTime, symbol } = focus;
  if (typeof id !== "number" || typeof chartTime !== "string" || !/^\d{4}-\d{2}-\d{2}/.test(chartTime) || typeof symbol !== "string") return null;
  return { id, chartTime, symbol };
}

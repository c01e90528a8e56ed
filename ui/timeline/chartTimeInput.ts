// The rules of the chart-time fields, apart from the components that show them.
import { fmtDayInput, parseDateInput, parseTimeInput, type ChartTime } from "../shell/chartTime";

export type CommitResult =
  | { ok: true; chartTime: ChartTime; dateText: string; timeText: string; changed: boolean }
  | { ok: false; dateValid: boolean; timeValid: boolean };

export const isValidDateText = (text: string): boolean => parseDateInput(text) !== undefined;
export const isValidTimeText = (text: string): boolean => parseTimeInput(text) !== undefined;

/** Joins the typed day and time when both parse; texts come back in their canonical form. */
export function commitChartTime(dateText: string, timeText: string, value: ChartTime): CommitResult {
  const day = parseDateInput(dateText);
  const time = parseTimeInput(timeText);
  if (!day || !time) return { ok: false, dateValid: day !== undefined, timeValid: time !== undefined };
  const chartTime = `${day}T${time}`;
  return { ok: true, chartTime, dateText: fmtDayInput(day), timeText: time, changed: chartTime !== value };
}

export const HOURS: readonly string[] = Array.from({ length: 24 }, (_, h) => String(h).padStart(2, "0"));
const FIVE_MINUTES: readonly string[] = Array.from({ length: 12 }, (_, i) => String(i * 5).padStart(2, "0"));

/** Hour and minute of the typed time, "00" for each when it does not parse. */
export function typedHourMinute(timeText: string): { hour: string; minute: string; valid: boolean } {
  const time = parseTimeInput(timeText);
  return time
    ? { hour: time.slice(0, 2), minute: time.slice(3, 5), valid: true }
    : { hour: "00", minute: "00", valid: false };
}

/** Every fifth minute, plus a valid typed minute that is not among them. */
export function minuteChoices(timeText: string): string[] {
  const typed = typedHourMinute(timeText);
  if (!typed.valid || FIVE_MINUTES.includes(typed.minute)) return [...FIVE_MINUTES];
  return [...FIVE_MINUTES, typed.minute].sort();
}

/** The example day of the format hint. */
export const HINT_EXAMPLE_DAY = "2026-10-23";

// ChartTime: the local "YYYY-MM-DDTHH:MM" text in which chart and trade times
// are stored and compared.
import { currentLocale, translate } from "./i18n/lookup";

export type ChartTime = string;

const pad2 = (n: number): string => String(n).padStart(2, "0");

export function toLocalIso(d: Date): ChartTime {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function parseLocalIso(text: string): Date {
  const [day, time = "00:00"] = text.split("T");
  const [y, m, d] = day.split("-").map(Number);
  const [hh, mm] = time.split(":").map(Number);
  return new Date(y, m - 1, d, hh, mm, 0, 0);
}

export const dayOfIso = (text: string): string => text.slice(0, 10);
export const timeOfIso = (text: string): string => text.slice(11, 16);
export const monthOfIso = (text: string): string => `${text.slice(0, 4)}/${text.slice(5, 7)}`;

export const dateFormatHint = (): string => (currentLocale() === "id" ? "DD/MM/YYYY" : "MM/DD/YYYY");

export function fmtDayInput(text: string): string {
  const [y, m, d] = [text.slice(0, 4), text.slice(5, 7), text.slice(8, 10)];
  return currentLocale() === "id" ? `${d}/${m}/${y}` : `${m}/${d}/${y}`;
}

/** YYYY-MM-DD when the day exists in the calendar (and the year is at least 100). */
export function isoDay(year: number, month: number, day: number): string | undefined {
  if (year < 100 || month < 1 || month > 12 || day < 1) return undefined;
  const check = new Date(Date.UTC(year, month - 1, day));
  if (check.getUTCMonth() !== month - 1 || check.getUTCDate() !== day) return undefined;
  return `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
}

const DATE_INPUT = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/;
const TIME_INPUT = /^(\d{1,2})[:.](\d{2})$/;

export function parseDateInput(text: string): string | undefined {
  const match = DATE_INPUT.exec(text.trim());
  if (!match) return undefined;
  const [first, second, year] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return currentLocale() === "id" ? isoDay(year, second, first) : isoDay(year, first, second);
}

function hhmm(hour: number, minute: number): string | undefined {
  if (hour > 23 || minute > 59) return undefined;
  return `${pad2(hour)}:${pad2(minute)}`;
}

export function parseTimeInput(text: string): string | undefined {
  const match = TIME_INPUT.exec(text.trim());
  return match ? hhmm(Number(match[1]), Number(match[2])) : undefined;
}

// Exported charts: SYMBOL_YYYY-MM-DD_HH-MM-SS in UTC.
const EXPORTED_NAME = /^[A-Za-z0-9!._:]*_(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})/;
// System screenshots and the like: a local date and time anywhere in the name.
const DATED_NAME = /(\d{4})[-_.](\d{2})[-_.](\d{2})[ _T]+(?:(?:at|pukul)[ _]+)?(\d{2})[.:\-_](\d{2})/;

export function chartTimeFromFileName(name: string): ChartTime | undefined {
  const exported = EXPORTED_NAME.exec(name);
  if (exported) {
    const [y, mo, d, h, mi] = exported.slice(1, 6).map(Number);
    if (!isoDay(y, mo, d) || h > 23 || mi > 59) return undefined;
    return toLocalIso(new Date(Date.UTC(y, mo - 1, d, h, mi)));
  }
  const dated = DATED_NAME.exec(name);
  if (dated) {
    const [y, mo, d, h, mi] = dated.slice(1, 6).map(Number);
    const day = isoDay(y, mo, d);
    const time = hhmm(h, mi);
    return day && time ? `${day}T${time}` : undefined;
  }
  return undefined;
}

export function chartTimeWarnings(time: ChartTime, now: Date = new Date()): string[] {
  const at = parseLocalIso(time);
  const warnings: string[] = [];
  if (at.getTime() > now.getTime()) warnings.push(translate("time.futureWarning"));
  const weekday = at.getDay();
  if (weekday === 0 || weekday === 6) warnings.push(translate("time.weekendWarning"));
  return warnings;
}

// Numbers, dates and times in the conventions of the current language, and
// reading numbers typed in either convention.
import { currentLocale, LOCALE_TAGS, type Locale } from "./i18n/lookup";

interface LocaleFormatters {
  decimal: Intl.NumberFormat;
  count: Intl.NumberFormat;
  date: Intl.DateTimeFormat;
  weekdayDate: Intl.DateTimeFormat;
  longDate: Intl.DateTimeFormat;
  time: Intl.DateTimeFormat;
}

const cache = new Map<Locale, LocaleFormatters>();

// Building Intl formatters is slow: once per language, on first use.
export function localeFormatters(locale: Locale = currentLocale()): LocaleFormatters {
  let formatters = cache.get(locale);
  if (!formatters) {
    const tag = LOCALE_TAGS[locale];
    formatters = {
      decimal: new Intl.NumberFormat(tag, { minimumFractionDigits: 2, maximumFractionDigits: 2 }),
      count: new Intl.NumberFormat(tag),
      date: new Intl.DateTimeFormat(tag, { month: "short", day: "numeric", year: "numeric" }),
      weekdayDate: new Intl.DateTimeFormat(tag, { weekday: "short", month: "short", day: "numeric" }),
      longDate: new Intl.DateTimeFormat(tag, {
        weekday: "long",
        month: "long",
        day: "numeric",
        year: "numeric",
      }),
      time: new Intl.DateTimeFormat(tag, { hour: "2-digit", minute: "2-digit", hourCycle: "h23" }),
    };
    cache.set(locale, formatters);
  }
  return formatters;
}

export const fmtDecimal = (n: number): string => localeFormatters().decimal.format(n);
export const fmtCount = (n: number): string => localeFormatters().count.format(n);
export const fmtDate = (d: Date): string => localeFormatters().date.format(d);
export const fmtWeekdayDate = (d: Date): string => localeFormatters().weekdayDate.format(d);
export const fmtLongDate = (d: Date): string => localeFormatters().longDate.format(d);
// Indonesian writes 13.05; the journal always shows 13:05.
export const fmtTime = (d: Date): string => localeFormatters().time.format(d).replace(".", ":");

export function fmtFixed(n: number, digits: number): string {
  return new Intl.NumberFormat(LOCALE_TAGS[currentLocale()], {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(n);
}

const DECIMAL_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

/**
 * Reads 2,641.50 and 2.641,50 alike. A single comma is always a decimal
 * comma, so 1,234 reads as 1.234.
 */
export function parseNumber(text: string): number | undefined {
  let s = text.replace(/\s/g, "");
  if (s === "") return undefined;
  const comma = s.includes(",");
  const dot = s.includes(".");
  if (comma && dot) {
    const decimal = s.lastIndexOf(",") > s.lastIndexOf(".") ? "," : ".";
    const thousands = decimal === "," ? "." : ",";
    s = s.split(thousands).join("").replace(decimal, ".");
  } else if (comma) {
    s = s.split(",").length > 2 ? s.split(",").join("") : s.replace(",", ".");
  } else if (dot && s.split(".").length > 2) {
    s = s.split(".").join("");
  }
  if (!DECIMAL_NUMBER.test(s)) return undefined;
  const n = Number(s);
  return Number.isFinite(n) ? n : undefined;
}

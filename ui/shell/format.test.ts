import { afterEach, describe, expect, it } from "vitest";
import { setCurrentLocale, type Locale } from "./i18n/lookup";
import {
  fmtCount,
  fmtDate,
  fmtDecimal,
  fmtFixed,
  fmtLongDate,
  fmtTime,
  fmtWeekdayDate,
  localeFormatters,
  parseNumber,
} from "./format";

afterEach(() => setCurrentLocale("en"));

describe("locale samples", () => {
  const day = new Date(2026, 9, 23, 13, 5);
  const early = new Date(2026, 9, 23, 9, 5);
  const cases: Array<[Locale, string, () => string, string]> = [
    ["en", "fmtDecimal", () => fmtDecimal(1234.56), "1,234.56"],
    ["id", "fmtDecimal", () => fmtDecimal(1234.56), "1.234,56"],
    ["en", "fmtCount", () => fmtCount(1234567), "1,234,567"],
    ["id", "fmtCount", () => fmtCount(1234567), "1.234.567"],
    ["en", "fmtCount keeps 3 decimals", () => fmtCount(1.23456), "1.235"],
    ["en", "fmtFixed", () => fmtFixed(2, 3), "2.000"],
    ["id", "fmtFixed", () => fmtFixed(2, 3), "2,000"],
    ["en", "fmtDate", () => fmtDate(day), "Oct 23, 2026"],
    ["id", "fmtDate", () => fmtDate(day), "23 Okt 2026"],
    ["en", "fmtWeekdayDate", () => fmtWeekdayDate(day), "Fri, Oct 23"],
    ["id", "fmtWeekdayDate", () => fmtWeekdayDate(day), "Jum, 23 Okt"],
    ["en", "fmtLongDate", () => fmtLongDate(day), "Friday, October 23, 2026"],
    ["id", "fmtLongDate", () => fmtLongDate(day), "Jumat, 23 Oktober 2026"],
    ["en", "fmtTime", () => fmtTime(day), "13:05"],
    ["id", "fmtTime", () => fmtTime(day), "13:05"],
    ["en", "fmtTime padded", () => fmtTime(early), "09:05"],
    ["id", "fmtTime padded", () => fmtTime(early), "09:05"],
    ["en", "fmtTime midnight", () => fmtTime(new Date(2026, 9, 23, 0, 0)), "00:00"],
  ];
  it.each(cases)("%s %s", (locale, _name, format, expected) => {
    setCurrentLocale(locale);
    expect(format()).toBe(expected);
  });

  it("builds each language's formatters once", () => {
    expect(localeFormatters("id")).toBe(localeFormatters("id"));
    expect(localeFormatters("en")).not.toBe(localeFormatters("id"));
  });
});

describe("parseNumber", () => {
  const cases: Array<[string, number | undefined]> = [
    ["2,641.50", 2641.5],
    ["2.641,50", 2641.5],
    ["1,5", 1.5],
    ["1,234", 1.234],
    ["1,234.5", 1234.5],
    ["1,234,567", 1234567],
    ["1.234.567", 1234567],
    ["1.234.567,89", 1234567.89],
    ["  12 345  ", 12345],
    ["12\u00a0345", 12345],
    ["-0,5", -0.5],
    ["1e3", 1000],
    ["0.25", 0.25],
    ["abc", undefined],
    ["1,2,3.4.5", undefined],
    ["", undefined],
    ["   ", undefined],
    ["1e999", undefined],
    ["12abc", undefined],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(parseNumber(text)).toBe(expected);
  });
});

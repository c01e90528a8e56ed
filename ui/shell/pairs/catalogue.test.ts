import { afterEach, describe, expect, it } from "vitest";
import { setCurrentLocale, type Locale } from "../i18n/lookup";
import {
  fmtPrice,
  fmtPriceFixed,
  knownPair,
  normalizeSymbol,
  pairFromFileName,
  pairName,
  PAIRS,
  priceDigits,
} from "./catalogue";
import { searchPairs } from "./pairSearch";

afterEach(() => setCurrentLocale("en"));

describe("catalogue", () => {
  it("holds 2 metals, 7 majors and 21 crosses of six-letter codes, none a prefix of another", () => {
    const count = (group: string) => PAIRS.filter((entry) => entry.group === group).length;
    expect([PAIRS.length, count("metals"), count("majors"), count("crosses")]).toEqual([30, 2, 7, 21]);
    expect(new Set(PAIRS.map((entry) => entry.code)).size).toBe(30);
    expect(PAIRS.every((entry) => /^[A-Z]{6}$/.test(entry.code))).toBe(true);
  });
});

describe("normalizeSymbol", () => {
  const cases: Array<[string, string]> = [
    ["xauusd.m", "XAUUSD"],
    ["EUR/USD", "EURUSD"],
    ["GBPJPYpro", "GBPJPY"],
    ["us30", "US30"],
    ["GER40.cash", "GER40CASH"],
    ["XAU", "XAU"],
    ["  btc-usd  ", "BTCUSD"],
    ["a-b", "AB"],
    ["nas100!", "NAS100!"],
    ["abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOP"],
    ["", ""],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(normalizeSymbol(text)).toBe(expected);
  });
});

describe("pairFromFileName", () => {
  const cases: Array<[string, string | undefined]> = [
    ["XAUUSD_2025-01-15_09-30-12.png", "XAUUSD"],
    ["OANDA:EURUSD_2025-01-15_09-30.png", "EURUSD"],
    ["xauusd.m_2025-01-15_09-30.png", "XAUUSD"],
    ["FX_IDC:US30_2025-01-15_09-30.png", "US30"],
    ["A_B_2025-01-15_09-30.png", undefined],
    ["Screenshot 2025-01-15_09-30.png", undefined],
    ["XAUUSD 2025-01-15_09-30.png", undefined],
    ["XAUUSD_2025-01-15.png", undefined],
    ["_2025-01-15_09-30.png", undefined],
  ];
  it.each(cases)("%s", (name, expected) => {
    expect(pairFromFileName(name)).toBe(expected);
  });
});

describe("price digits and price text", () => {
  const digits: Array<[string, number | undefined]> = [
    ["XAUUSD", 2],
    ["XAGUSD", 3],
    ["USDJPY", 3],
    ["CHFJPY", 3],
    ["EURUSD", 5],
    ["CADCHF", 5],
    ["US30", undefined],
    ["BTCJPY", undefined],
  ];
  it.each(digits)("%s has %s digits", (code, expected) => {
    expect(priceDigits(code)).toBe(expected);
  });

  it("counts the seven yen pairs", () => {
    expect(PAIRS.filter((entry) => priceDigits(entry.code) === 3 && entry.code !== "XAGUSD")).toHaveLength(7);
  });

  const prices: Array<[Locale, string, number, string]> = [
    ["en", "XAGUSD", 31.5, "31.500"],
    ["en", "USDJPY", 151.2, "151.200"],
    ["id", "US30", 38500.25, "38.500,25"],
    ["en", "EURUSD", 1.0832, "1.08320"],
    ["en", "XAUUSD", 2641.5, "2,641.50"],
    ["id", "XAUUSD", 2641.5, "2.641,50"],
    ["en", "US30", 1.1234567, "1.12346"],
    ["en", "US30", 38500, "38,500"],
  ];
  it.each(prices)("%s fmtPrice %s %s", (locale, code, n, expected) => {
    setCurrentLocale(locale);
    expect(fmtPrice(code, n)).toBe(expected);
  });

  const fixed: Array<[string, number, string]> = [
    ["EURUSD", 1.08, "1.08000"],
    ["XAUUSD", 2641.5, "2641.50"],
    ["US30", 38500.25, "38500.25"],
  ];
  it.each(fixed)("fmtPriceFixed %s %s", (code, n, expected) => {
    setCurrentLocale("id");
    expect(fmtPriceFixed(code, n)).toBe(expected);
  });
});

describe("pair names and search", () => {
  it("names pairs in the current language", () => {
    expect([pairName("XAUUSD"), pairName("EURUSD"), pairName("GBPJPY"), pairName("US30")]).toEqual([
      "Gold",
      "Euro / US Dollar",
      "Pound / Yen",
      "Custom symbol",
    ]);
    setCurrentLocale("id");
    expect([pairName("XAUUSD"), pairName("EURUSD"), pairName("CADCHF"), pairName("US30")]).toEqual([
      "Emas",
      "Euro / Dolar AS",
      "Loonie / Franc",
      "Simbol kustom",
    ]);
  });

  it("finds pairs by code and by name", () => {
    expect(searchPairs("jpy", [])).toEqual(["USDJPY", "EURJPY", "GBPJPY", "AUDJPY", "NZDJPY", "CADJPY", "CHFJPY"]);
    expect(searchPairs("gold", [])).toEqual(["XAUUSD"]);
    expect(searchPairs("/", ["US30"])).toHaveLength(31);
    expect(searchPairs("us3", ["BTCUSD", "US30"])).toEqual(["US30"]);
    expect(searchPairs("zzz", [])).toEqual([]);
    expect(knownPair("ZZZ")).toBeUndefined();
  });
});

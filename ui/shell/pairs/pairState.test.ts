import { describe, expect, it } from "vitest";
import { defaultSymbolOf, nextRecent, parsePairList, startPair, withCustom } from "./pairState";

describe("start pair", () => {
  const cases: Array<[string, Parameters<typeof startPair>[0], boolean, string]> = [
    ["nothing stored", { active_pair: null, symbol: null, default_pair: null }, true, "XAUUSD"],
    ["legacy symbol", { active_pair: null, symbol: "EURUSD", default_pair: null }, true, "EURUSD"],
    ["active over symbol", { active_pair: "GBPUSD", symbol: "EURUSD", default_pair: null }, true, "GBPUSD"],
    ["default on first start", { active_pair: "EURUSD", symbol: "XAUUSD", default_pair: "ALL" }, true, "ALL"],
    ["default ignored later", { active_pair: "EURUSD", symbol: "XAUUSD", default_pair: "ALL" }, false, "EURUSD"],
    ["default last", { active_pair: "EURUSD", symbol: "XAUUSD", default_pair: "last" }, true, "EURUSD"],
  ];
  it.each(cases)("%s", (_name, stored, honour, expected) => {
    expect(startPair(stored, honour)).toBe(expected);
  });
});

describe("stored pair lists", () => {
  const cases: Array<[string | null, string[]]> = [
    [null, []],
    ["not json", []],
    ['{"a":1}', []],
    ['["EURUSD",3,null,"US30"]', ["EURUSD", "US30"]],
  ];
  it.each(cases)("%j", (stored, expected) => {
    expect(parsePairList(stored)).toEqual(expected);
  });
});

describe("recent pairs", () => {
  it("keeps the three most recent, newest first, without repeats", () => {
    let recent: string[] = [];
    for (const code of ["EURUSD", "GBPUSD", "XAUUSD", "EURUSD"]) recent = nextRecent(recent, code);
    expect(recent).toEqual(["EURUSD", "XAUUSD", "GBPUSD"]);
    expect(nextRecent(recent, "ALL")).toEqual(recent);
    expect(nextRecent(recent, "USDJPY")).toEqual(["USDJPY", "EURUSD", "XAUUSD"]);
  });

  it("gives new records the active pair, else the newest recent one", () => {
    expect([defaultSymbolOf("EURUSD", []), defaultSymbolOf("ALL", ["GBPUSD"]), defaultSymbolOf("ALL", [])]).toEqual([
      "EURUSD",
      "GBPUSD",
      "XAUUSD",
    ]);
  });
});

describe("custom pairs", () => {
  it("normalises, sorts by character code and keeps each code once", () => {
    let list: string[] = [];
    for (const text of ["US30", "BTCUSD", "1ABC", "us30"]) list = withCustom(list, text).list;
    expect(list).toEqual(["1ABC", "BTCUSD", "US30"]);
    expect(withCustom(["!X1"], " btc-usd ")).toEqual({ code: "BTCUSD", list: ["!X1", "BTCUSD"], changed: true });
  });

  it("returns nothing for a text that is too short", () => {
    expect(withCustom([], "a-b")).toEqual({ code: undefined, list: [], changed: false });
  });

  it("returns a catalogue code without keeping it as custom", () => {
    expect(withCustom(["US30"], "XAUUSD.m")).toEqual({ code: "XAUUSD", list: ["US30"], changed: false });
  });
});

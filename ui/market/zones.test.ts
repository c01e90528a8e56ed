import { describe, expect, it, vi } from "vitest";
import { barTimes } from "../../e2e/support/mt5-files.mjs";

vi.mock("../shell/bridge", () => ({ invoke: vi.fn(async () => []) }));

const { brokerTimeToUtc, detectZoneFromTimes, utcToBrokerTime, zoneLabel, BROKER_ZONES, isBrokerZone } = await import(
  "./zones"
);

const wall = (text: string): number => Date.parse(`${text}Z`);
const utcText = (seconds: number): string => new Date(seconds * 1000).toISOString().slice(0, 16);

describe("broker time to UTC", () => {
  it.each([
    ["us-dst", "2024-01-15T00:00", "2024-01-14T22:00"],
    ["us-dst", "2024-07-15T00:00", "2024-07-14T21:00"],
    // Between the US and the EU change of clocks the two rules differ by an hour.
    ["us-dst", "2024-03-12T00:00", "2024-03-11T21:00"],
    ["eu-dst", "2024-03-12T00:00", "2024-03-11T22:00"],
    ["eu-dst", "2024-07-15T00:00", "2024-07-14T21:00"],
    ["eu-dst", "2024-10-29T00:00", "2024-10-28T22:00"],
    ["us-dst", "2024-10-29T00:00", "2024-10-28T21:00"],
    ["utc+0", "2024-07-15T00:00", "2024-07-15T00:00"],
    ["utc+3", "2024-01-15T00:00", "2024-01-14T21:00"],
  ] as const)("%s: broker %s is %s UTC", (zone, broker, expected) => {
    const seconds = brokerTimeToUtc(zone, wall(broker));
    expect(utcText(seconds)).toBe(expected);
    expect(utcToBrokerTime(zone, seconds)).toBe(wall(broker));
  });

  it.each(["us-dst", "eu-dst"] as const)("%s: reads times far from today, and back", (zone) => {
    // The last hour the file format can hold, on winter time (UTC+2).
    const last = brokerTimeToUtc(zone, wall("9999-12-31T23:00"));
    expect(utcText(last)).toBe("9999-12-31T21:00");
    expect(utcToBrokerTime(zone, last)).toBe(wall("9999-12-31T23:00"));
    // Before the zones had their rules each kept one local mean time, as in 1800.
    const offsetAt = (text: string) => wall(text) / 1000 - brokerTimeToUtc(zone, wall(text));
    for (const early of ["0001-01-01T00:00", "0500-06-01T12:00", "1799-12-31T23:00"]) {
      expect(offsetAt(early)).toBe(offsetAt("1800-01-01T00:00"));
      expect(utcToBrokerTime(zone, brokerTimeToUtc(zone, wall(early)))).toBe(wall(early));
    }
  });

  it("knows its six zones and labels them", () => {
    const t = (key: string) => `«${key}»`;
    expect(BROKER_ZONES.map((zone) => zoneLabel(zone, t))).toEqual([
      "«market.zoneUs»",
      "«market.zoneEu»",
      "GMT+0",
      "GMT+1",
      "GMT+2",
      "GMT+3",
    ]);
    expect(["us-dst", "utc+4", "", null].map(isBrokerZone)).toEqual([true, false, false, false]);
  });
});

describe("zone guess from a file's bar times", () => {
  const times = (from: string, weeks: number, metals = false) => [...barTimes({ from, weeks, timeframe: "M5", metals })];

  it.each([
    ["a year of a forex broker on New York + 7", "2023-01-02", 52, "EURUSD", false, ["us-dst"]],
    ["a year of gold, opening an hour later", "2023-01-02", 52, "XAUUSD", true, ["us-dst"]],
    ["January only: three zones agree", "2024-01-01", 5, "EURUSD", false, ["us-dst", "eu-dst", "utc+2"]],
    // Outside the catalogue a reopen at 17:00 or 18:00 New York time both fit.
    ["a symbol outside the catalogue", "2024-01-01", 5, "US30", false, ["us-dst", "eu-dst", "utc+1", "utc+2"]],
  ] as const)("%s", (_, from, weeks, symbol, metals, zones) => {
    const guess = detectZoneFromTimes(times(from, weeks, metals), symbol);
    expect(guess).toEqual({ zones, weeks: weeks - 1 });
  });

  it("needs four weekly reopens", () => {
    expect(detectZoneFromTimes(times("2024-01-01", 4), "EURUSD")).toBeNull();
  });

  it("tells a broker without daylight saving from the US rule", () => {
    // The same moments on a GMT+2 wall clock all year.
    const gmt2 = times("2023-01-02", 52).map((t) => brokerTimeToUtc("us-dst", t) * 1000 + 7_200_000);
    expect(detectZoneFromTimes(gmt2, "EURUSD")?.zones).toEqual(["utc+2"]);
  });
});

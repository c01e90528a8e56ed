import { describe, expect, it } from "vitest";
import {
  classifyGaps,
  coverageStatus,
  easterSunday,
  findGaps,
  holidayAt,
  marketClosedAt,
  marketOpenAt,
  openSecondsBetween,
  usMarketHolidays,
} from "./coverage";

const utc = (text: string): number => Date.parse(`${text}Z`) / 1000;

describe("US market holiday calendar", () => {
  it.each([
    // year, date, key (null: no holiday that day)
    [2024, "2024-01-01", "newYear"],
    [2024, "2024-01-15", "mlk"],
    [2024, "2024-02-19", "presidents"],
    [2024, "2024-03-29", "goodFriday"],
    [2025, "2025-04-18", "goodFriday"],
    [2024, "2024-05-27", "memorial"],
    [2021, "2021-06-18", null], // Juneteenth only from 2022 on
    [2022, "2022-06-20", "juneteenth"], // June 19 was a Sunday
    [2021, "2021-07-05", "independence"], // July 4 was a Sunday
    [2026, "2026-07-03", "independence"], // July 4 is a Saturday
    [2024, "2024-09-02", "labor"],
    [2024, "2024-11-28", "thanksgiving"],
    [2024, "2024-11-29", "dayAfterThanksgiving"],
    [2021, "2021-12-24", "christmas"], // December 25 was a Saturday
    [2022, "2022-12-24", "christmasEve"],
    [2022, "2022-12-26", "christmas"], // December 25 was a Sunday
    [2022, "2022-12-25", null],
    [2024, "2024-12-31", "newYearsEve"],
    [2022, "2021-12-31", "newYear"], // observed in the year before
  ])("%i: %s is %s", (year, date, key) => {
    expect(usMarketHolidays(year).get(date) ?? null).toBe(key);
  });

  it.each([
    [1961, "1961-04-02"],
    [2000, "2000-04-23"],
    [2019, "2019-04-21"],
    [2038, "2038-04-25"],
  ])("Easter %i falls on %s", (year, date) => {
    const { month, day } = easterSunday(year);
    expect(`${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`).toBe(date);
  });

  it("reads a moment's New York date, not its UTC date", () => {
    // 02:00 UTC on Dec 26 is still Christmas evening in New York.
    expect(holidayAt(utc("2022-12-27T02:00"), utc("2022-12-27T04:00"))).toBe("christmas");
    // A hole that reopens on the holiday's evening carries it through its end.
    expect(holidayAt(utc("2024-01-12T22:00"), utc("2024-01-15T22:00"))).toBe("mlk");
    // Dec 31 of a year is looked up in that year's calendar.
    expect(holidayAt(utc("2021-12-31T15:00"), utc("2021-12-31T16:00"))).toBe("newYearsEve");
  });
});

describe("market hours", () => {
  it.each([
    ["2024-01-12T19:59", false], // Friday
    ["2024-01-12T20:00", true],
    ["2024-01-13T12:00", true], // Saturday
    ["2024-01-14T22:59", true], // Sunday
    ["2024-01-14T23:00", false],
    ["2024-01-10T03:00", false], // Wednesday night
  ])("%s closed: %s", (moment, closed) => {
    expect(marketClosedAt(utc(moment))).toBe(closed);
  });

  it("counts a US holiday as closed", () => {
    expect(marketClosedAt(utc("2024-07-04T15:00"))).toBe(false);
    expect(marketOpenAt(utc("2024-07-04T15:00"))).toBe(false);
    expect(marketOpenAt(utc("2024-07-05T15:00"))).toBe(true);
  });

  it("walks open time in 15-minute steps and stops once past the cap", () => {
    const friday = utc("2024-01-12T19:00");
    expect(openSecondsBetween(friday, friday + 600, 10_000)).toBe(600);
    // Friday 19:00 to Sunday 23:30: one hour before the close and half an hour after the open.
    expect(openSecondsBetween(friday, utc("2024-01-14T23:30"), 100_000)).toBe(5400);
    // Far away: stops one step over the cap.
    expect(openSecondsBetween(utc("2024-01-08T00:00"), utc("2024-03-01T00:00"), 3600)).toBe(3600 + 900);
  });
});

describe("coverageStatus", () => {
  it.each([
    ["a moment inside the last candle", "H1", "2024-01-08T10:00", "2024-01-08T10:59", { kind: "full" }],
    ["Saturday after Friday's last candle", "H1", "2024-01-12T19:00", "2024-01-13T12:00", { kind: "full" }],
    ["Sunday before the open", "M5", "2024-01-12T19:55", "2024-01-14T22:00", { kind: "full" }],
    ["three hours later on Monday", "H1", "2024-01-08T10:00", "2024-01-08T13:30", { kind: "partial", lag: 3 }],
    ["the first open day after a D1 candle", "D1", "2024-01-09T00:00", "2024-01-10T12:00", { kind: "partial", lag: 1 }],
    ["the second open day after a D1 candle", "D1", "2024-01-09T00:00", "2024-01-11T12:00", { kind: "none" }],
    ["100 M5 candles short", "M5", "2024-01-08T00:00", "2024-01-08T08:24", { kind: "partial", lag: 100 }],
    ["101 M5 candles short", "M5", "2024-01-08T00:00", "2024-01-08T08:29", { kind: "none" }],
    // Open until New York midnight, then closed for the holiday.
    ["a US holiday after the last candle", "H1", "2024-07-03T19:00", "2024-07-04T15:00", { kind: "partial", lag: 8 }],
  ] as const)("%s", (_, tf, last, moment, status) => {
    expect(coverageStatus(utc(last), tf, utc(moment))).toEqual(status);
  });
});

describe("gaps", () => {
  const wed = utc("2024-01-10T10:00");

  it("needs strictly more than step plus grace", () => {
    expect(findGaps([wed, wed + 8100], "H1")).toEqual([]);
    expect(findGaps([wed, wed + 8101], "H1")).toEqual([{ from: wed + 3600, to: wed + 8101, holiday: null }]);
    expect(findGaps([wed, wed + 300, wed + 5100, wed + 10_000], "M5")).toEqual([
      { from: wed + 5400, to: wed + 10_000, holiday: null },
    ]);
  });

  it.each([
    ["the weekend break (Fri 21:00 to Sun 22:00)", "H1", "2024-01-12T20:00", "2024-01-14T22:00", "dropped"],
    ["the M5 weekend break", "M5", "2024-01-12T21:55", "2024-01-14T22:00", "dropped"],
    ["the D1 weekend (Thu bar to Sun bar)", "D1", "2024-01-11T22:00", "2024-01-14T22:00", "dropped"],
    ["a Wednesday hole", "H1", "2024-01-10T10:00", "2024-01-10T15:00", null],
    ["a hole on Good Friday", "H1", "2024-03-29T13:00", "2024-03-29T20:00", "goodFriday"],
    ["Good Friday joined to the weekend", "M5", "2024-03-28T20:55", "2024-03-31T21:00", "goodFriday"],
    ["Christmas on a Monday joined to the weekend", "M5", "2023-12-22T21:55", "2023-12-25T22:00", "christmas"],
    ["a missing week", "H1", "2024-01-12T20:00", "2024-01-21T22:00", null],
    ["a missing week with a holiday in it", "M5", "2024-01-05T21:55", "2024-01-21T22:00", null],
    ["a missing month", "H4", "2024-02-02T16:00", "2024-03-03T22:00", null],
  ] as const)("%s", (_, tf, prev, ts, expected) => {
    const gaps = classifyGaps([[utc(prev), utc(ts)]], tf);
    if (expected === "dropped") expect(gaps).toEqual([]);
    else expect(gaps).toEqual([expect.objectContaining({ to: utc(ts), holiday: expected })]);
  });

  it("drops a hole that ends on a Saturday", () => {
    expect(classifyGaps([[utc("2024-01-12T19:00"), utc("2024-01-13T01:00")]], "H1")).toEqual([]);
  });
});

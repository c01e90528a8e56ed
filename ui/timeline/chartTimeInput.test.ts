import { afterEach, describe, expect, it } from "vitest";
import { setCurrentLocale, type Locale } from "../shell/i18n/lookup";
import { commitChartTime, minuteChoices } from "./chartTimeInput";

afterEach(() => setCurrentLocale("en"));

const VALUE = "2024-05-06T13:45";

describe("commitChartTime", () => {
  it.each<[string, Locale, string, string, ReturnType<typeof commitChartTime>]>([
    ["a minute needs two digits", "en", "05/06/2024", "9.5", { ok: false, dateValid: true, timeValid: false }],
    ["a dot separates hour and minute", "en", "05/06/2024", "9.05",
      { ok: true, chartTime: "2024-05-06T09:05", dateText: "05/06/2024", timeText: "09:05", changed: true }],
    ["31 February does not exist", "id", "31/02/2024", "13:45", { ok: false, dateValid: false, timeValid: true }],
    ["Indonesian order is day first", "id", "6/5/2024", "13:45",
      { ok: true, chartTime: VALUE, dateText: "06/05/2024", timeText: "13:45", changed: false }],
    ["English order is month first", "en", "6-5-2024", "7:00",
      { ok: true, chartTime: "2024-06-05T07:00", dateText: "06/05/2024", timeText: "07:00", changed: true }],
    ["hour 24 is refused", "en", "05/06/2024", "24:00", { ok: false, dateValid: true, timeValid: false }],
    ["both invalid", "en", "2024-05-06", "", { ok: false, dateValid: false, timeValid: false }],
  ])("%s", (_, locale, date, time, expected) => {
    setCurrentLocale(locale);
    expect(commitChartTime(date, time, VALUE)).toEqual(expected);
  });
});

describe("minuteChoices", () => {
  it("adds a typed minute between the fives and nothing for a five or an invalid time", () => {
    expect(minuteChoices("13:07").slice(0, 4)).toEqual(["00", "05", "07", "10"]);
    expect(minuteChoices("13:10")).toHaveLength(12);
    expect(minuteChoices("13:7")).toHaveLength(12);
  });
});

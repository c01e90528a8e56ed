// Run under two zones (npm run test:tz): one with daylight saving, one without.
import { afterEach, describe, expect, it } from "vitest";
import { lookupText, setCurrentLocale, type Locale } from "./i18n/lookup";
import {
  chartTimeFromFileName,
  chartTimeWarnings,
  dateFormatHint,
  dayOfIso,
  fmtDayInput,
  monthOfIso,
  parseDateInput,
  parseLocalIso,
  parseTimeInput,
  timeOfIso,
  toLocalIso,
} from "./chartTime";

afterEach(() => setCurrentLocale("en"));

const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;

/** The local wall-clock text of a UTC instant, worked out without our code. */
function localOf(utc: string): string {
  const parts = new Intl.DateTimeFormat("en-CA", {
    timeZone: zone,
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    hourCycle: "h23",
  }).formatToParts(new Date(utc));
  const get = (type: string) => parts.find((p) => p.type === type)!.value;
  return `${get("year")}-${get("month")}-${get("day")}T${get("hour")}:${get("minute")}`;
}

describe("chart time text", () => {
  it("writes local time and drops seconds", () => {
    expect(toLocalIso(new Date(2025, 2, 5, 7, 8, 59))).toBe("2025-03-05T07:08");
  });

  it("reads a day without time as local midnight", () => {
    const d = parseLocalIso("2025-03-05");
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()]).toEqual([2025, 2, 5, 0, 0]);
  });

  it("round-trips a chart time", () => {
    for (const text of ["2025-01-15T09:30", "2025-07-01T23:59", "2024-02-29T00:00"]) {
      expect(toLocalIso(parseLocalIso(text))).toBe(text);
    }
  });

  it("cuts day, time and month folder", () => {
    expect([dayOfIso("2025-01-15T09:30"), timeOfIso("2025-01-15T09:30"), monthOfIso("2025-01-15T09:30")]).toEqual([
      "2025-01-15",
      "09:30",
      "2025/01",
    ]);
  });
});

describe("typed dates", () => {
  const cases: Array<[Locale, string, string | undefined]> = [
    ["en", "3/7/2025", "2025-03-07"],
    ["id", "3/7/2025", "2025-07-03"],
    ["en", "12/31/2025", "2025-12-31"],
    ["id", "12/31/2025", undefined],
    ["id", "31.12.2025", "2025-12-31"],
    ["en", " 01-02.2024 ", "2024-01-02"],
    ["en", "02/29/2024", "2024-02-29"],
    ["en", "02/29/2025", undefined],
    ["id", "31/04/2025", undefined],
    ["en", "0/10/2025", undefined],
    ["en", "13/10/2025", undefined],
    ["en", "10/0/2025", undefined],
    ["en", "01/01/0099", undefined],
    ["en", "1/1/25", undefined],
    ["en", "2025-01-01", undefined],
    ["en", "1/1/2025x", undefined],
  ];
  it.each(cases)("%s %j", (locale, text, expected) => {
    setCurrentLocale(locale);
    expect(parseDateInput(text)).toBe(expected);
  });

  it("hints and fills the field order of the language", () => {
    expect([dateFormatHint(), fmtDayInput("2026-10-23T10:00")]).toEqual(["MM/DD/YYYY", "10/23/2026"]);
    setCurrentLocale("id");
    expect([dateFormatHint(), fmtDayInput("2026-10-23")]).toEqual(["DD/MM/YYYY", "23/10/2026"]);
  });
});

describe("typed times", () => {
  const cases: Array<[string, string | undefined]> = [
    ["9.05", "09:05"],
    ["13:00", "13:00"],
    [" 00:00 ", "00:00"],
    ["23:59", "23:59"],
    ["24:00", undefined],
    ["9:5", undefined],
    ["09:60", undefined],
    ["123:00", undefined],
    ["09-30", undefined],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(parseTimeInput(text)).toBe(expected);
  });
});

describe("chart time from a file name", () => {
  const cases: Array<[string, string | undefined]> = [
    // Exported charts carry UTC; 2025-03-09 07:30 UTC is just after New York's switch to summer time.
    ["XAUUSD_2025-01-15_09-30-12.png", localOf("2025-01-15T09:30:00Z")],
    ["OANDA:EURUSD_2025-07-15_12-00-00.png", localOf("2025-07-15T12:00:00Z")],
    ["EURUSD_2025-03-09_07-30-00.png", localOf("2025-03-09T07:30:00Z")],
    ["_2025-01-15_23-59-00.png", localOf("2025-01-15T23:59:00Z")],
    // Invalid exported time: nothing, even with a valid date later in the name.
    ["XAUUSD_2025-02-30_09-30-00 2025-01-15 at 09.30.png", undefined],
    ["XAUUSD_2025-01-15_24-00-00.png", undefined],
    // Other names are local time, unconverted.
    ["Screenshot 2025-01-15 at 09.30.12.png", "2025-01-15T09:30"],
    ["Tangkapan layar 2025-01-15 pukul 21.05.33.png", "2025-01-15T21:05"],
    ["XAUUSD_2025-01-15_09-30.png", "2025-01-15T09:30"],
    ["chart-2025.01.15T08:15.jpg", "2025-01-15T08:15"],
    ["Screenshot 2025-01-15 AT 09.30.png", undefined],
    ["Screenshot 2025-02-29 at 09.30.png", undefined],
    ["Screenshot 2025-01-15 at 25.30.png", undefined],
    ["IMG_1234.png", undefined],
  ];
  it.each(cases)("%s", (name, expected) => {
    expect(chartTimeFromFileName(name)).toBe(expected);
  });

  it("converts exported names by the zone's own offset", () => {
    // Asia/Jakarta is seven hours east of UTC all year.
    if (zone === "Asia/Jakarta") expect(chartTimeFromFileName("XAUUSD_2025-01-15_09-30-12.png")).toBe("2025-01-15T16:30");
    if (zone === "America/New_York") {
      expect(chartTimeFromFileName("XAUUSD_2025-01-15_09-30-12.png")).toBe("2025-01-15T04:30");
      expect(chartTimeFromFileName("XAUUSD_2025-07-15_12-00-00.png")).toBe("2025-07-15T08:00");
      expect(chartTimeFromFileName("XAUUSD_2025-03-09_07-30-00.png")).toBe("2025-03-09T03:30");
    }
  });
});

describe("chart time warnings", () => {
  const now = new Date(2025, 0, 15, 12, 0); // a Wednesday, local time
  const FUTURE = "This time is in the future.";
  const WEEKEND = "Forex and metals markets are closed on weekends — is the date correct?";
  const cases: Array<[string, string, string[]]> = [
    ["a weekday in the past", "2025-01-14T09:00", []],
    ["exactly now", "2025-01-15T12:00", []],
    ["one minute ahead", "2025-01-15T12:01", [FUTURE]],
    ["a past Saturday", "2025-01-11T09:00", [WEEKEND]],
    ["a future Sunday", "2025-01-19T09:00", [FUTURE, WEEKEND]],
  ];
  it.each(cases)("%s", (_name, time, expected) => {
    expect(chartTimeWarnings(time, now)).toEqual(expected);
  });

  it("speaks the current language", () => {
    setCurrentLocale("id");
    expect(chartTimeWarnings("2025-01-19T09:00", now)).toEqual([
      lookupText("id", "time.futureWarning"),
      lookupText("id", "time.weekendWarning"),
    ]);
    expect(lookupText("id", "time.futureWarning")).not.toBe(FUTURE);
  });
});

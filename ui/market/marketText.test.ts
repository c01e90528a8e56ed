import { describe, expect, it } from "vitest";
import { groupUnmatched, lastImportText, lengthText, sizeText, sortSeries, weekdaysBehind } from "./marketText";
import { refusedFile } from "./importFile";

const utc = (text: string): number => Date.parse(`${text}Z`) / 1000;

describe("market page texts", () => {
  it.each([
    [999, "1 KB"],
    [400, "1 KB"],
    [1_000_000, "1,000 KB"],
    [1_250_000, "1.3 MB"],
    [182_400_000, "182.4 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    [300, "5 min"],
    [7140, "119 min"],
    [7200, "2 h"],
    [9000, "2.5 h"],
    [176_400, "49 h"],
  ])("a hole of %i s reads %s", (seconds, text) => {
    expect(lengthText(seconds)).toBe(text);
  });

  it.each([
    ["Friday's last candle, Monday now", "H1", "2024-01-12T20:00", "2024-01-15T09:00", 1],
    ["Friday's last candle, Tuesday now", "H1", "2024-01-12T20:00", "2024-01-16T09:00", 2],
    ["today's candle", "M5", "2024-01-15T08:00", "2024-01-15T09:00", 0],
    // A D1 bar opening Thursday 22:00 ends Friday: counted from Saturday.
    ["a D1 bar of Friday, Monday now", "D1", "2024-01-11T22:00", "2024-01-15T09:00", 1],
    ["two weeks ago", "H4", "2024-01-01T16:00", "2024-01-15T09:00", 10],
  ] as const)("%s: %i weekdays behind", (_, tf, last, now, behind) => {
    expect(weekdaysBehind(utc(last), tf, utc(now))).toBe(behind);
  });

  it("shows an import of today by its time, an older one by its date", () => {
    const stamp = "2024-05-06 13:45:00";
    const now = new Date(Date.parse("2024-05-06T13:45:00Z"));
    expect(lastImportText(stamp, now)).toMatch(/^Today · \d{2}:\d{2}$/);
    expect(lastImportText(stamp, new Date(now.getTime() + 3 * 86_400_000))).toMatch(/May \d, 2024/);
    expect(lastImportText(null, now)).toBe("—");
  });

  it("lists series by symbol, then by timeframe order", () => {
    const rows = [
      { symbol: "XAUUSD", timeframe: "H1" },
      { symbol: "EURUSD", timeframe: "D1" },
      { symbol: "XAUUSD", timeframe: "M15" },
      { symbol: "EURUSD", timeframe: "M30" },
    ] as const;
    expect(sortSeries(rows).map((row) => `${row.symbol} ${row.timeframe}`)).toEqual([
      "EURUSD M30",
      "EURUSD D1",
      "XAUUSD M15",
      "XAUUSD H1",
    ]);
  });

  it("groups unmatched screenshots by symbol, timeframe and reason in order of appearance", () => {
    const shot = (id: number, symbol: string, reason: "noData" | "after") => ({
      id,
      chartTime: `2024-01-0${id}T10:00`,
      timeframe: "H1",
      symbol,
      reason,
      edge: reason === "after" ? 100 : null,
    });
    const groups = groupUnmatched([shot(1, "XAUUSD", "after"), shot(2, "EURUSD", "noData"), shot(3, "XAUUSD", "after")]);
    expect(groups.map((group) => [group.symbol, group.reason, group.shots.map((s) => s.id)])).toEqual([
      ["XAUUSD", "after", [1, 3]],
      ["EURUSD", "noData", [2]],
    ]);
  });

  it.each([
    [{ type: "image/png", size: 10 }, true],
    [{ type: "video/mp4", size: 10 }, true],
    [{ type: "application/pdf", size: 10 }, true],
    [{ type: "", size: 301_000_000 }, true],
    [{ type: "", size: 10 }, false],
    [{ type: "text/csv", size: 300_000_000 }, false],
    [{ type: "application/octet-stream", size: 10 }, false],
  ])("refuses %o: %s", (file, refused) => {
    expect(refusedFile(file)).toBe(refused);
  });
});

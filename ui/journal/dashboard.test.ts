// New York keeps daylight saving and is hours away from UTC, so local and UTC
// calendars part: a helper that mixes them up gets a day or an hour wrong.
process.env.TZ = "America/New_York";

import { describe, expect, it } from "vitest";
import { lookupPlural, lookupText } from "../shell/i18n/lookup";
import type { ScreenshotRecord } from "../timeline/api";
import type { DashboardStats, DayStats } from "./checklist";
import {
  cellDate,
  cellOpacity,
  dashboardTiles,
  dayKey,
  dayTone,
  heatmapStart,
  heatmapSummary,
  marketState,
  monthLabels,
  shownDayShots,
  tooltipPlace,
  weekdayLabels,
} from "./dashboard";

const t = (key: string, vars?: Record<string, string | number>) => lookupText("en", key, vars);
const tn = (key: string, n: number, vars?: Record<string, string | number>) => lookupPlural("en", key, n, vars);

describe("the pinned clock", () => {
  it("runs in New York time", () => {
    expect(new Date(2025, 0, 15).getTimezoneOffset()).toBe(300);
    expect(new Date(2025, 6, 15).getTimezoneOffset()).toBe(240);
  });
});

describe("marketState", () => {
  it.each([
    ["Friday 20:59 UTC", "2025-03-14T20:59:00Z", "newYork"],
    ["Friday 21:00 UTC", "2025-03-14T21:00:00Z", "closed"],
    ["Saturday 00:00 UTC", "2025-03-15T00:00:00Z", "closed"],
    ["Saturday 23:59 UTC", "2025-03-15T23:59:00Z", "closed"],
    ["Sunday 21:59 UTC", "2025-03-16T21:59:00Z", "closed"],
    ["Sunday 22:00 UTC", "2025-03-16T22:00:00Z", "asia"],
    ["Monday 06:59 UTC", "2025-03-17T06:59:00Z", "asia"],
    ["Monday 07:00 UTC", "2025-03-17T07:00:00Z", "london"],
    ["Monday 12:00 UTC", "2025-03-17T12:00:00Z", "newYork"],
    // Friday evening in New York is already Saturday in UTC... and the reverse:
    // a local Friday 18:00 (22:00 UTC) is closed although local hours say open.
    ["Friday 22:00 UTC, 18:00 in New York", "2025-03-14T22:00:00Z", "closed"],
    ["Sunday 23:30 UTC, 19:30 local Sunday", "2025-03-16T23:30:00Z", "asia"],
  ])("%s is %s", (_, iso, expected) => {
    expect(marketState(new Date(iso))).toBe(expected);
  });
});

describe("the activity calendar's days", () => {
  // A Wednesday in March, days after the clocks went forward in New York.
  const now = new Date(2025, 2, 12, 15, 30);
  const start = heatmapStart(now);

  it("starts on the Monday 51 weeks before this week's, at local midnight", () => {
    expect(dayKey(start)).toBe("2024-03-18");
    expect(start.getDay()).toBe(1);
    expect([start.getHours(), start.getMinutes()]).toEqual([0, 0]);
  });

  it("ends in the current week, Monday to Friday", () => {
    expect(dayKey(cellDate(start, 51, 0))).toBe("2025-03-10");
    expect(dayKey(cellDate(start, 51, 2))).toBe("2025-03-12");
    expect(dayKey(cellDate(start, 51, 4))).toBe("2025-03-14");
  });

  it("walks calendar days through both daylight-saving changes", () => {
    const keys = new Set<string>();
    for (let c = 0; c < 52; c += 1) {
      for (let r = 0; r < 5; r += 1) {
        const date = cellDate(start, c, r);
        expect(date.getHours()).toBe(0);
        expect(date.getDay()).toBe(r + 1);
        keys.add(dayKey(date));
      }
    }
    expect(keys.size).toBe(260);
    // The Monday after the November change and the one after the March change.
    expect(keys.has("2024-11-04")).toBe(true);
    expect(keys.has("2025-03-10")).toBe(true);
  });

  it("starts on this week's Monday minus 51 weeks also when today is a Sunday or a Monday", () => {
    expect(dayKey(heatmapStart(new Date(2025, 2, 16, 23, 59)))).toBe("2024-03-18");
    expect(dayKey(heatmapStart(new Date(2025, 2, 17, 0, 0)))).toBe("2024-03-25");
  });

  it("labels a column with its Monday's month where the month changes", () => {
    // 18 Mar, 25 Mar, 1 Apr: column 0 stays blank as column 2 is already April.
    const labels = monthLabels(start, "en");
    expect(labels.slice(0, 4)).toEqual([null, null, "Apr", null]);
    expect(labels.filter((label) => label !== null)).toEqual([
      "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan", "Feb", "Mar",
    ]);
    // Starting on 4 Mar, column 2 (18 Mar) is still March: column 0 shows it.
    const early = monthLabels(heatmapStart(new Date(2025, 1, 26)), "en");
    expect(early.slice(0, 3)).toEqual(["Mar", null, null]);
    expect(monthLabels(start, "id")[2]).toBe("Apr");
    expect(monthLabels(start, "id")[7]).toBe("Mei");
  });

  it("names Monday, Wednesday and Friday and leaves the other rows blank", () => {
    expect(weekdayLabels(start, "en")).toEqual(["Mon", "", "Wed", "", "Fri"]);
    expect(weekdayLabels(start, "id")).toEqual(["Sen", "", "Rab", "", "Jum"]);
  });
});

const day = (key: string, trades: number, wins: number, losses: number, followed = trades): DayStats => ({
  day: key,
  trades,
  wins,
  losses,
  followed,
});

describe("the activity calendar's tones and summary", () => {
  it.each([
    [day("2025-03-10", 3, 2, 1), "result", "win", 1],
    [day("2025-03-10", 2, 0, 2), "result", "loss", 0.65],
    [day("2025-03-10", 1, 0, 1), "result", "loss", 0.35],
    [day("2025-03-10", 4, 1, 1), "result", "even", 0.5],
    [day("2025-03-10", 1, 0, 0), "result", "even", 0.5],
    [day("2025-03-10", 2, 0, 2, 2), "plan", "win", 0.65],
    [day("2025-03-10", 3, 3, 0, 2), "plan", "loss", 1],
  ] as const)("%o in mode %s is %s at %s", (row, mode, tone, opacity) => {
    expect(dayTone(row, mode)).toBe(tone);
    expect(cellOpacity(row, dayTone(row, mode))).toBe(opacity);
  });

  it("counts rows, trades and the longest run of green rows, across days without trades and weekends", () => {
    const rows = [
      day("2025-03-03", 1, 1, 0), // Monday, win
      day("2025-03-05", 2, 2, 0, 1), // Wednesday, win (Tuesday had no trade)
      day("2025-03-08", 1, 1, 0), // Saturday: no cell, but it counts
      day("2025-03-10", 2, 1, 1), // even: ends the run
      day("2025-03-11", 1, 1, 0),
    ];
    expect(heatmapSummary(rows, "result")).toEqual({ days: 5, trades: 7, streak: 3 });
    // On plan: the Wednesday broke a rule.
    expect(heatmapSummary(rows, "plan")).toEqual({ days: 5, trades: 7, streak: 3 });
    expect(heatmapSummary([], "result")).toEqual({ days: 0, trades: 0, streak: 0 });
  });

  it.each([
    [0, 0, { left: 40, top: 44, shiftX: 0, shiftY: 0 }],
    [7, 1, { left: 180, top: 64, shiftX: 0, shiftY: 0 }],
    [8, 2, { left: 200, top: 56, shiftX: -0.5, shiftY: -1 }],
    [42, 4, { left: 880, top: 96, shiftX: -0.5, shiftY: -1 }],
    [43, 3, { left: 900, top: 76, shiftX: -1, shiftY: -1 }],
  ])("places the tooltip of column %i, row %i", (c, r, place) => {
    expect(tooltipPlace(c, r)).toEqual(place);
  });
});

const stats = (over: Partial<DashboardStats> = {}): DashboardStats => ({
  winRate30: 0.55,
  winRateDelta: -5,
  week: { wins: 3, losses: 1, total: 5, winRate: 0.75 },
  adherence: { followed: 4, total: 6 },
  ...over,
});

const limits = (trades: number, maxTrades: number) => ({ trades, maxTrades, losses: 0, maxLosses: 2, lockLogging: true });

describe("the dashboard's figures", () => {
  it("shows the 30-day rate with its change, the week, today's count and the adherence", () => {
    const [rate, week, today, adherence] = dashboardTiles(stats(), limits(1, 3), t, tn);
    expect(rate).toMatchObject({ value: "55%", note: "-5% vs previous 30 days", tone: "bear" });
    expect(week).toMatchObject({ value: "3W · 1L", note: "5 trades · 75% win rate", tone: "bull" });
    expect(today).toMatchObject({ value: "1 / 3", note: "2 trades left", tone: "muted" });
    expect(adherence).toMatchObject({ value: "67%", note: "4 of 6 trades followed the plan" });
  });

  it.each([
    ["an equal rate", 0, "+0% vs previous 30 days", "bull"],
    ["a better rate", 12, "+12% vs previous 30 days", "bull"],
    ["nothing to compare", null, "Not enough trades to compare yet", "muted"],
  ] as const)("tells %s", (_, winRateDelta, note, tone) => {
    expect(dashboardTiles(stats({ winRateDelta }), null, t, tn)[0]).toMatchObject({ note, tone });
  });

  it.each([
    ["no trade limit", limits(4, 0), "4 / 0", "", "muted"],
    ["the limit reached", limits(3, 3), "3 / 3", "Daily limit reached", "bear"],
    ["the limit passed", limits(5, 3), "5 / 3", "Daily limit reached", "bear"],
    ["one trade left", limits(2, 3), "2 / 3", "1 trade left", "muted"],
    ["limits not loaded yet", null, "—", "", "muted"],
  ] as const)("counts today's trades with %s", (_, today, value, note, tone) => {
    expect(dashboardTiles(stats(), today, t, tn)[2]).toEqual({ label: "Trades today", value, note, tone });
  });

  it("has dashes without trades", () => {
    const tiles = dashboardTiles(
      stats({ winRate30: null, winRateDelta: null, week: { wins: 0, losses: 0, total: 1, winRate: null }, adherence: { followed: 0, total: 0 } }),
      limits(0, 3),
      t,
      tn,
    );
    expect(tiles.map((tile) => tile.value)).toEqual(["—", "0W · 0L", "0 / 3", "—"]);
    expect(tiles[1].note).toBe("1 trade");
    expect(tiles[3].note).toBe("No trades in the last 30 days");
  });
});

const shot = (id: number, chartTime: string): ScreenshotRecord => ({
  id,
  filePath: `2025/03/${id}.png`,
  url: `/asset/${id}`,
  chartTime,
  timeframe: "H1",
  symbol: "XAUUSD",
  source: null,
  note: null,
  tags: [],
});

describe("the day of screenshots shown", () => {
  it("takes today's screenshots oldest first when there are any", () => {
    const newestFirst = [shot(3, "2025-03-12T14:00"), shot(2, "2025-03-12T09:00"), shot(1, "2025-03-11T10:00")];
    expect(shownDayShots(newestFirst, "2025-03-12").map((s) => s.id)).toEqual([2, 3]);
  });

  it("falls back to the newest day, and to nothing", () => {
    const newestFirst = [shot(5, "2025-03-10T16:00"), shot(4, "2025-03-10T08:00"), shot(3, "2025-03-07T10:00")];
    expect(shownDayShots(newestFirst, "2025-03-12").map((s) => s.id)).toEqual([4, 5]);
    expect(shownDayShots([], "2025-03-12")).toEqual([]);
  });
});

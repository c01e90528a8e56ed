import { describe, expect, it } from "vitest";
import { toLocalIso } from "../shell/chartTime";
import { chartTimeGuess } from "./chartTimeGuess";
import { dayAfter } from "./TimelinePicker";
import { monthGrid } from "./monthGrid";
import { tagTone, withTag } from "./tags";

const now = new Date(2024, 5, 1, 9, 30);
const blob = { type: "image/png" } as Blob;

describe("chartTimeGuess", () => {
  it.each([
    ["an exported name gives its UTC time in local time", { fileName: "XAUUSD_2024-05-06_13-45-00.png", lastModified: 1 },
      { chartTime: toLocalIso(new Date(Date.UTC(2024, 4, 6, 13, 45))), origin: "fileName" }],
    ["a name without a time falls through to the modification time", { fileName: "chart.png", lastModified: now.getTime() },
      { chartTime: "2024-06-01T09:30", origin: "modified" }],
    ["a zero modification time is none", { fileName: "chart.png", lastModified: 0 }, { chartTime: "2024-06-01T09:30", origin: "now" }],
  ])("%s", (_, image, expected) => {
    // Both call forms: the name and time alone, and the whole incoming image.
    expect(chartTimeGuess(image, now)).toEqual(expected);
    expect(chartTimeGuess({ blob, ...image }, now)).toEqual(expected);
  });

  it("starts a pasted image at now", () => {
    expect(chartTimeGuess({ blob }, now)).toEqual({ chartTime: "2024-06-01T09:30", origin: "now" });
  });
});

describe("tags", () => {
  it("colours trends and refuses a tag already there in any letter case", () => {
    expect([tagTone("HTF uptrend"), tagTone("downtrend retest"), tagTone("range")]).toEqual(["bull", "bear", "neutral"]);
    expect(withTag(["uptrend"], "Uptrend")).toBeNull();
    expect(withTag(["uptrend"], "   ")).toBeNull();
    expect(withTag(["uptrend"], " retest ")).toEqual(["uptrend", "retest"]);
  });
});

describe("monthGrid", () => {
  it("fills whole weeks from the locale's first weekday", () => {
    // May 2024 begins on a Wednesday and has 31 days.
    const sunday = monthGrid(2024, 4, 0);
    expect(sunday).toHaveLength(5);
    expect(sunday[0][0]).toMatchObject({ day: "2024-04-28", inMonth: false, weekend: true });
    const monday = monthGrid(2024, 4, 1);
    expect(monday[0][0].day).toBe("2024-04-29");
    expect(monday.at(-1)!.at(-1)!.day).toBe("2024-06-02");
    // February 2015 starts on a Sunday: exactly four weeks.
    expect(monthGrid(2015, 1, 0)).toHaveLength(4);
  });
});

describe("picker window", () => {
  it("reaches to the end of the day after the given time", () => {
    expect(dayAfter("2024-05-31T22:00")).toBe("2024-06-01");
    expect(dayAfter("2024-12-31T00:00")).toBe("2025-01-01");
  });
});

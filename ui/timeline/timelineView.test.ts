import { describe, expect, it } from "vitest";
import type { ScreenshotRecord } from "./api";
import {
  emptyWhat,
  filmstripGroups,
  fitBox,
  focusOf,
  keptSelection,
  neighbours,
  relativeDay,
  rememberedView,
  rememberView,
  selectionAfterDelete,
} from "./timelineView";

const shot = (id: number, chartTime: string): ScreenshotRecord => ({
  id,
  filePath: `${id}.png`,
  url: `/asset/${id}`,
  chartTime,
  timeframe: "H1",
  symbol: "XAUUSD",
  source: null,
  note: null,
  tags: [],
});
// Newest first, as the store lists them.
const LIST = [shot(4, "2024-05-07T09:00"), shot(3, "2024-05-06T15:00"), shot(2, "2024-05-06T10:00"), shot(1, "2024-05-03T08:00")];

describe("selection", () => {
  it.each([
    ["a listed id stays", 3, 3],
    ["an id no longer listed falls back to the newest", 99, 4],
    ["no selection picks the newest", null, 4],
  ])("%s", (_, id, expected) => {
    expect(keptSelection(LIST, id)).toBe(expected);
  });

  it("an empty list selects none", () => {
    expect(keptSelection([], 3)).toBeNull();
  });

  it("the older neighbour is the next entry, the newer the previous one", () => {
    expect(neighbours(LIST, 3)).toEqual({ older: LIST[2], newer: LIST[0] });
    expect(neighbours(LIST, 4).newer).toBeNull();
    expect(neighbours(LIST, 1).older).toBeNull();
    expect(neighbours(LIST, 42)).toEqual({ older: null, newer: null });
  });

  it.each([
    ["a middle one selects the older", 3, 2],
    ["the oldest selects the next newer", 1, 2],
    ["the only one selects none", 9, null],
  ])("deleting %s", (_, id, expected) => {
    expect(selectionAfterDelete(id === 9 ? [shot(9, "2024-01-01T00:00")] : LIST, id)).toBe(expected);
  });
});

describe("filmstrip", () => {
  it("lists oldest first in runs of one day", () => {
    expect(filmstripGroups(LIST).map((g) => [g.day, g.shots.map((s) => s.id)])).toEqual([
      ["2024-05-03", [1]],
      ["2024-05-06", [2, 3]],
      ["2024-05-07", [4]],
    ]);
  });

  it("names today and the day of the moment 24 hours ago", () => {
    const now = new Date(2024, 4, 7, 0, 30);
    expect(relativeDay("2024-05-07", now)).toBe("today");
    expect(relativeDay("2024-05-06", now)).toBe("yesterday");
    expect(relativeDay("2024-05-05", now)).toBeNull();
  });
});

describe("view state and focus", () => {
  it("remembers today as none, so a later visit shows its own today", () => {
    rememberView({ filter: "H4", untilDay: "2024-05-07", selectedId: 3, panelTab: "AI Analysis" }, "2024-05-07");
    expect(rememberedView()).toEqual({ filter: "H4", untilDay: null, selectedId: 3, panelTab: "AI Analysis" });
    rememberView({ filter: "All", untilDay: "2024-04-01", selectedId: null, panelTab: "Details" }, "2024-05-07");
    expect(rememberedView().untilDay).toBe("2024-04-01");
  });

  it.each([
    [{ focus: { id: 3, chartTime: "2024-05-06T15:00", symbol: "EURUSD" } }, { id: 3, chartTime: "2024-05-06T15:00", symbol: "EURUSD" }],
    [null, null],
    [{ from: "/sign-in" }, null],
    [{ focus: { id: "3", chartTime: "2024-05-06T15:00", symbol: "EURUSD" } }, null],
    [{ focus: { id: 3, chartTime: "yesterday", symbol: "EURUSD" } }, null],
  ])("reads the focus of %j", (state, expected) => {
    expect(focusOf(state)).toEqual(expected);
  });

  it.each([
    ["XAUUSD", "H1", "XAUUSD H1"],
    ["XAUUSD", "All", "XAUUSD"],
    [null, "H4", "H4"],
  ] as const)("the empty text names %s with %s as %j", (pair, filter, what) => {
    expect(emptyWhat(pair, filter)).toBe(what);
  });

  it("fits the image into its room, truncating each side", () => {
    expect(fitBox({ w: 1920, h: 1080 }, { w: 1000, h: 1000 })).toEqual({ w: 1000, h: 562 });
    expect(fitBox({ w: 1000, h: 2000 }, { w: 999, h: 333 })).toEqual({ w: 166, h: 333 });
    expect(fitBox({ w: 10, h: 10 }, { w: 0, h: 0 })).toEqual({ w: 0, h: 0 });
  });
});

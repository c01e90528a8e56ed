import { describe, expect, it, vi } from "vitest";
import { barTimes } from "../../e2e/support/mt5-files.mjs";

vi.mock("../shell/bridge", () => ({ invoke: vi.fn(async () => []) }));

const { SeriesRetiming } = await import("./zoneMoves");
type Zone = "us-dst" | "eu-dst" | "utc+0" | "utc+1" | "utc+2" | "utc+3";
type Move = { delta: number; first: number; last: number; count: number };

const HOUR = 3600;
const at = (iso: string) => Date.parse(`${iso}Z`);

function retime(stored: readonly number[], from: Zone, to: Zone) {
  const retiming = new SeriesRetiming(from, to, stored.length);
  for (const ts of stored) retiming.add(ts);
  return retiming;
}

/** The stored times once each stretch has moved: what the journal holds after the zone change. */
function applied(stored: readonly number[], moves: readonly Move[]): number[] {
  return stored.map((ts) => ts + (moves.find((move) => ts >= move.first && ts <= move.last)?.delta ?? 0));
}

// Broker hours ahead of UTC at a broker wall-clock time, by the rules as they
// stood: New York kept daylight time from the last Sunday of April in 1969
// (from the second Sunday of March in 2024), Athens none from 1953 to 1974.
const US_1969_SUMMER = [at("1969-04-27T09:00"), at("1969-10-26T09:00")];
const offsets: Record<string, (wall: number) => number> = {
  "us-dst 1969": (wall) => (wall >= US_1969_SUMMER[0] && wall < US_1969_SUMMER[1] ? 3 : 2),
  "eu-dst 1969": () => 2,
  "us-dst 2024": (wall) => (wall >= at("2024-03-10T09:00") && wall < at("2024-11-03T08:00") ? 3 : 2),
  "eu-dst 2024": (wall) => (wall >= at("2024-03-31T04:00") && wall < at("2024-10-27T04:00") ? 3 : 2),
  fixed0: () => 0,
  fixed3: () => 3,
};

describe("re-timing a stored series", () => {
  it.each([
    ["H1 of summer 1969, US DST to GMT+0", "1969-05-05", 12, "us-dst", "us-dst 1969", "utc+0", "fixed0", 1],
    ["H1 across 1970, US DST to GMT+3", "1969-12-01", 8, "us-dst", "us-dst 1969", "utc+3", "fixed3", 1],
    ["H1 of summer 1969, US DST to EU DST", "1969-05-05", 12, "us-dst", "us-dst 1969", "eu-dst", "eu-dst 1969", 1],
    ["H1 across 1970, GMT+0 to US DST", "1969-12-01", 8, "utc+0", "fixed0", "us-dst", "us-dst 1969", 1],
    // US and EU clocks differ for three weeks in spring and one in autumn: two stretches, the weeks between stay.
    ["H1 of 2024, US DST to EU DST", "2024-01-01", 52, "us-dst", "us-dst 2024", "eu-dst", "eu-dst 2024", 2],
  ] as const)("%s: every candle moves by its own offset, and back again", (_, from, weeks, fromZone, fromRule, toZone, toRule, stretches) => {
    const walls = [...barTimes({ from, weeks, timeframe: "H1" })];
    const stored = walls.map((wall) => wall / 1000 - offsets[fromRule](wall) * HOUR);
    const expected = walls.map((wall) => wall / 1000 - offsets[toRule](wall) * HOUR);
    const there = retime(stored, fromZone, toZone);
    expect(there.clash()).toBeNull();
    expect(applied(stored, there.moves)).toEqual(expected);
    expect(there.moves).toHaveLength(stretches);
    // Each stretch counts the candles in it, and together the candles that moved.
    for (const move of there.moves) expect(move.count).toBe(stored.filter((ts) => ts >= move.first && ts <= move.last).length);
    expect(there.moved).toBe(expected.filter((ts, i) => ts !== stored[i]).length);
    expect(there.moved).toBeGreaterThan(0);

    const back = retime(expected, toZone, fromZone);
    expect(applied(expected, back.moves)).toEqual(stored);
  });

  it("moves nothing between zones that agree", () => {
    const walls = [...barTimes({ from: "1969-12-01", weeks: 8, timeframe: "M15" })];
    const stored = walls.map((wall) => wall / 1000 - 2 * HOUR);
    const same = retime(stored, "us-dst", "utc+2");
    expect([same.moves, same.moved, same.clash()]).toEqual([[], 0, null]);
  });

  it.each([
    // New York skips 02:00 on the day its clocks go forward: broker 08:00 and 09:00 of a market open at weekends meet.
    ["spring 2024", "2024-03-09T00:00", "2024-03-10T06:00"],
    ["spring 1969", "1969-04-26T00:00", "1969-04-27T06:00"],
    // It repeats 01:00 when they go back: an hour without candles, no two on one time.
    ["autumn 1969", "1969-10-25T00:00", null],
  ])("finds two candles that would share a time: %s", (_, start, clash) => {
    // Two days of H1 candles around the clock on a GMT+0 wall clock.
    const stored = Array.from({ length: 48 }, (_, i) => at(start) / 1000 + i * HOUR);
    expect(retime(stored, "utc+0", "us-dst").clash()).toBe(clash === null ? null : at(clash) / 1000);
  });
});

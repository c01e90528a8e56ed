import { describe, expect, it, vi } from "vitest";
import type { IanaZone } from "./timeZones";

const HOUR_MS = 3_600_000;
const ZONES: IanaZone[] = ["America/New_York", "Europe/Athens"];

/** The offset read straight from the time-zone database at the start of the hour. */
function offsetByIntl(zone: IanaZone, hour: number): number {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone: zone,
    hourCycle: "h23",
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
  }).formatToParts(hour * HOUR_MS);
  const part = (type: string) => Number(parts.find((p) => p.type === type)!.value);
  const wall = Date.UTC(part("year"), part("month") - 1, part("day"), part("hour"), part("minute"));
  return (wall - hour * HOUR_MS) / 60_000;
}

// 1999 to 2002 and 2006 to 2008: both rules of the US, and the hours on either side of every change.
const HOURS = [
  ...Array.from({ length: 4 * 8784 }, (_, i) => Math.floor(Date.UTC(1999, 0, 1) / HOUR_MS) + i),
  ...Array.from({ length: 3 * 8784 }, (_, i) => Math.floor(Date.UTC(2006, 0, 1) / HOUR_MS) + i),
];

function shuffled(list: number[], seed: number): number[] {
  const out = list.slice();
  let state = seed;
  for (let i = out.length - 1; i > 0; i -= 1) {
    state = (state * 1_103_515_245 + 12_345) % 2 ** 31;
    const j = state % (i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

const ORDERS: [string, number[]][] = [
  ["ascending", HOURS],
  ["descending", HOURS.slice().reverse()],
  ["shuffled", shuffled(HOURS, 7)],
  ["weekly, as the reopens of a file", HOURS.filter((_, i) => i % 168 === 113)],
];

describe("zone offsets", () => {
  const expected = new Map(ZONES.map((zone) => [zone, new Map(HOURS.map((hour) => [hour, offsetByIntl(zone, hour)]))]));

  it.each(ORDERS)("match the time-zone database hour by hour when asked %s", async (_, order) => {
    vi.resetModules();
    const { zoneOffsetMinutes } = await import("./timeZones");
    for (const zone of ZONES) {
      const wrong = order.filter((hour) => zoneOffsetMinutes(zone, hour * HOUR_MS + 1_234_567) !== expected.get(zone)!.get(hour));
      expect(wrong.map((hour) => new Date(hour * HOUR_MS).toISOString())).toEqual([]);
    }
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";

// The SQL plug-in as the document sees it: statements are recorded, the stored text is set per test.
const statements: { query: string; values: unknown[] }[] = [];
let stored: unknown[] = [];

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: { query?: string; values?: unknown[] }) => {
    if (command === "plugin:sql|load") return "sqlite:fernquill.db";
    if (command === "plugin:sql|select") return stored;
    if (command === "plugin:sql|execute") {
      statements.push({ query: args.query!, values: args.values! });
      return [1, 0];
    }
    throw `Command ${command} not found`;
  }),
}));

const { isValidCalibration, loadDrawing, parseDrawing, priceAtY, saveDrawing, serializeDrawing, yAtPrice, emptyDrawing } = await import("./drawing");

const CAL = { y1: 100, p1: 2650, y2: 500, p2: 2610, source: "ocr" as const };
const zone = { id: "z1", kind: "zone", tone: "support", source: "manual", y1: 10, y2: 40 };
const line = { id: "l1", kind: "line", tone: "neutral", source: "ai", x1: 0, y1: 5, x2: 50, y2: 9, label: "Double top" };

beforeEach(() => {
  statements.length = 0;
  stored = [];
});

describe("price mapping", () => {
  it("maps rows to prices and back along the calibration's line", () => {
    expect(priceAtY(CAL, 100)).toBe(2650);
    expect(priceAtY(CAL, 300)).toBe(2630);
    expect(priceAtY(CAL, 0)).toBe(2660);
    expect(yAtPrice(CAL, 2620)).toBe(400);
    for (const y of [0, 37.5, 812]) expect(yAtPrice(CAL, priceAtY(CAL, y))).toBeCloseTo(y, 9);
  });

  it.each([
    ["higher price above", { y1: 100, p1: 2650, y2: 500, p2: 2610 }, true],
    ["higher price below", { y1: 100, p1: 2610, y2: 500, p2: 2650 }, false],
    ["one row", { y1: 100, p1: 2650, y2: 100, p2: 2610 }, false],
    ["one price", { y1: 100, p1: 2650, y2: 500, p2: 2650 }, false],
  ])("a calibration with the %s is valid: %s", (_, cal, valid) => {
    expect(isValidCalibration(cal)).toBe(valid);
  });
});

describe("reading a stored document", () => {
  it.each([
    ["text that is not JSON", "{shapes: ["],
    ["a JSON list", "[1, 2]"],
    ["a JSON number", "42"],
    ["null", "null"],
  ])("%s gives the empty document", (_, text) => {
    expect(parseDrawing(text)).toEqual(emptyDrawing());
  });

  it("keeps good shapes, drops malformed ones and falls back member by member", () => {
    const doc = parseDrawing(
      JSON.stringify({
        shapes: [
          zone,
          { ...zone, id: "no-y2", y2: "40" },
          { ...zone, id: "bad-kind", kind: "circle" },
          { ...zone, id: "bad-tone", tone: "bullish" },
          { ...line, id: "" },
          { ...line, x2: null },
          line,
          "zone",
        ],
        calibration: { ...CAL, plot: { x1: 900, y0: 20 } },
        note: { text: "Range", provider: "Claude" },
      }),
    );
    expect(doc.shapes).toEqual([zone, line]);
    // A plot without all its members is left out; the calibration stays.
    expect(doc.calibration).toEqual(CAL);
    // No trend key at all, and a note without its model.
    expect(doc.trend).toBeNull();
    expect(doc.note).toBeNull();
  });

  it.each([
    ["shapes that are not a list", { shapes: { 0: zone } }, { shapes: [] }],
    ["a calibration with the higher price below", { calibration: { ...CAL, p1: 2600 } }, { calibration: null }],
    ["a calibration of an unknown source", { calibration: { ...CAL, source: "guess" } }, { calibration: null }],
    ["a calibration with a text price", { calibration: { ...CAL, p2: "2610" } }, { calibration: null }],
    ["a trend of an unknown direction", { trend: { dir: "sideways", tf: "H1", source: "candles" } }, { trend: null }],
  ])("%s fall back to the empty value", (_, stored, expected) => {
    expect(parseDrawing(JSON.stringify(stored))).toMatchObject(expected);
  });

  it("keeps members it does not know and writes them back after its own, in order", () => {
    const doc = parseDrawing(JSON.stringify({ version: 3, note: null, shapes: [zone], extra: { a: 1 } }));
    expect(doc.version).toBe(3);
    expect(serializeDrawing({ ...doc, shapes: [] })).toBe('{"shapes":[],"calibration":null,"trend":null,"note":null,"version":3,"extra":{"a":1}}');
  });
});

describe("the screenshot_drawings row", () => {
  it("loads the stored document, or the empty one when there is no row", async () => {
    expect(await loadDrawing(7)).toEqual(emptyDrawing());
    stored = [{ data_json: JSON.stringify({ shapes: [zone], calibration: CAL }) }];
    expect(await loadDrawing(7)).toEqual({ shapes: [zone], calibration: CAL, trend: null, note: null });
  });

  it("an empty document deletes the row; unknown members alone do not keep it", async () => {
    await saveDrawing(7, { ...emptyDrawing(), version: 3 });
    expect(statements).toEqual([{ query: "DELETE FROM screenshot_drawings WHERE screenshot_id = $1", values: [7] }]);
  });

  it.each([
    ["a calibration only", { calibration: CAL }],
    ["a trend only", { trend: { dir: "up", tf: "H1", source: "candles" } }],
    ["a note only", { note: { text: "t", provider: "p", model: "m" } }],
    ["a shape only", { shapes: [zone] }],
  ])("%s is upserted with the document's text while the screenshot exists", async (_, part) => {
    const doc = { ...emptyDrawing(), ...part } as ReturnType<typeof emptyDrawing>;
    await saveDrawing(7, doc);
    expect(statements).toHaveLength(1);
    expect(statements[0].query).toMatch(/^INSERT INTO screenshot_drawings \(screenshot_id, data_json\) SELECT \$1, \$2 WHERE EXISTS \(SELECT 1 FROM screenshots WHERE id = \$1\) ON CONFLICT \(screenshot_id\) DO UPDATE SET data_json = excluded.data_json, updated_at = datetime\('now'\)$/);
    expect(statements[0].values).toEqual([7, serializeDrawing(doc)]);
  });
});

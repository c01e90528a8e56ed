import { describe, expect, it } from "vitest";
import { applyDrag, createdShape, placeZoneTags, tagWidth, toImagePoint, lineTagRect, type View } from "./canvasGeometry";
import type { LineShape, ZoneShape } from "./drawing";

const zone = (id: string, y1: number, y2: number): ZoneShape => ({ id, kind: "zone", tone: "support", source: "manual", y1, y2 });
const line: LineShape = { id: "l", kind: "line", tone: "neutral", source: "manual", x1: 10, y1: 10, x2: 60, y2: 50 };
const WHOLE: View = { x0: 0, y0: 0, x1: 1000, y1: 600 };

describe("creating a shape", () => {
  it.each([
    // u is image pixels per screen pixel: at zoom 2 the threshold halves in image pixels.
    ["zone", 1, 5, null],
    ["zone", 1, 6, "zone"],
    ["zone", 0.5, 2.9, null],
    ["zone", 0.5, 3, "zone"],
    ["line", 1, 5, null],
    ["arrow", 1, 6, "arrow"],
    ["select", 1, 50, null],
  ] as const)("the %s tool at u=%d with a %d px drag makes %s", (tool, u, distance, kind) => {
    const end = tool === "zone" ? { x: 400, y: 100 + distance } : { x: 100 + distance, y: 100 };
    const shape = createdShape(tool, { x: 100, y: 100 }, end, u, "resistance");
    expect(shape?.kind ?? null).toBe(kind);
    if (shape) expect(shape).toMatchObject({ tone: "resistance", source: "manual" });
  });

  it("a zone spans the rows of the drag, start first", () => {
    expect(createdShape("zone", { x: 1, y: 300 }, { x: 900, y: 200 }, 1, "support")).toMatchObject({ y1: 300, y2: 200 });
  });

  it("a zone drag only counts its vertical distance", () => {
    expect(createdShape("zone", { x: 0, y: 100 }, { x: 500, y: 104 }, 1, "support")).toBeNull();
  });
});

describe("dragging a shape", () => {
  it("moving a zone past the image's top stops with its upper edge at 0, past the bottom at the height", () => {
    const up = applyDrag(zone("z", 40, 90), { kind: "move", id: "z", start: { x: 0, y: 100 }, at: { x: 30, y: 0 } }, 600);
    expect(up).toMatchObject({ y1: 0, y2: 50 });
    const down = applyDrag(zone("z", 90, 40), { kind: "move", id: "z", start: { x: 0, y: 0 }, at: { x: 0, y: 580 } }, 600);
    expect(down).toMatchObject({ y1: 600, y2: 550 });
  });

  it("moving a line past the edge is allowed", () => {
    expect(applyDrag(line, { kind: "move", id: "l", start: { x: 0, y: 0 }, at: { x: -30, y: -20 } }, 600)).toMatchObject({ x1: -20, y1: -10, x2: 30, y2: 30 });
  });

  it("a handle sets its own edge or end only, and other shapes stay", () => {
    expect(applyDrag(zone("z", 40, 90), { kind: "handle", id: "z", handle: "b", at: { x: 5, y: 120 } }, 600)).toMatchObject({ y1: 40, y2: 120 });
    expect(applyDrag(line, { kind: "handle", id: "l", handle: "a", at: { x: 5, y: 6 } }, 600)).toMatchObject({ x1: 5, y1: 6, x2: 60, y2: 50 });
    const other = zone("other", 1, 2);
    expect(applyDrag(other, { kind: "move", id: "z", start: { x: 0, y: 0 }, at: { x: 0, y: 50 } }, 600)).toBe(other);
  });
});

describe("zone tags", () => {
  const text = (z: ZoneShape) => `Support ${z.id}`;

  it("puts tags that would overlap side by side, the second 6 units right of the first", () => {
    const [a, b] = placeZoneTags([zone("b", 110, 150), zone("a", 100, 140)], text, WHOLE, 1, null);
    expect(a.zone.id).toBe("a"); // taken from the top down
    expect(a.rect).toMatchObject({ x: 8, y: 78 });
    expect(b.rect.x).toBeCloseTo(8 + tagWidth("Support a", 1) + 6, 9);
  });

  it("a tag above the view goes below the zone; zones outside the view get none", () => {
    const view = { ...WHOLE, y0: 100, y1: 400 };
    const tags = placeZoneTags([zone("top", 105, 130), zone("out", 10, 40), zone("low", 500, 520)], text, view, 2, null);
    expect(tags.map((t) => t.zone.id)).toEqual(["top"]);
    expect(tags[0].rect.y).toBe(130 + 4 * 2);
  });

  it("moves past the trend badge", () => {
    const badge = { x: 10, y: 10, w: 100, h: 22 };
    const [tag] = placeZoneTags([zone("z", 40, 80)], text, WHOLE, 1, badge);
    expect(tag.rect.x).toBe(116);
  });
});

describe("line tags and pointer mapping", () => {
  it("keeps a line's tag inside the view and drops it when the line is out of view", () => {
    const rect = lineTagRect({ ...line, x2: 995, y2: 5 }, "Double top", WHOLE, 1)!;
    expect(rect.x).toBeCloseTo(1000 - tagWidth("Double top", 1) - 4, 9);
    expect(rect.y).toBe(4);
    expect(lineTagRect(line, "x", { x0: 500, y0: 0, x1: 1000, y1: 600 }, 1)).toBeNull();
  });

  it("maps the pointer through the centred, aspect-keeping box and clamps it to the image", () => {
    // A 1000 by 500 image in a 500 by 500 box is drawn 250 high, 125 from the top.
    const box = { left: 10, top: 20, width: 500, height: 500 };
    expect(toImagePoint(260, 270, box, 1000, 500)).toEqual({ x: 500, y: 250 });
    expect(toImagePoint(0, 0, box, 1000, 500)).toEqual({ x: 0, y: 0 });
  });
});

// The drawing canvas's arithmetic, in image pixels. `u` is the number of image
// pixels per screen pixel, so sizes given in units look alike at any zoom.
import type { DrawingShape, LineShape, ShapeTone, ZoneShape } from "./drawing";
import { newShapeId } from "./drawing";

export type Tool = "select" | "zone" | "line" | "arrow" | "calibrate";
export type Handle = "a" | "b";

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The smallest drag that makes a shape. */
export const MIN_SIZE_UNITS = 6;
export const HANDLE_RADIUS_UNITS = 5;
const TAG_HEIGHT = 18;
const TAG_MARGIN = 4;
const TAG_STEP = 6;
const BADGE_HEIGHT = 22;

export type Drag =
  | { kind: "create"; start: Point; at: Point }
  | { kind: "move"; id: string; start: Point; at: Point }
  | { kind: "handle"; id: string; handle: Handle; at: Point };

/** A new manual shape from a create drag, or null when the drag was too small. */
export function createdShape(tool: Tool, start: Point, end: Point, u: number, tone: ShapeTone): DrawingShape | null {
  // A hair under: a 6 px drag mapped into image pixels must not miss by a rounding error.
  const min = MIN_SIZE_UNITS * u * (1 - 1e-9);
  if (tool === "zone") {
    if (Math.abs(end.y - start.y) < min) return null;
    return { id: newShapeId(), kind: "zone", tone, source: "manual", y1: start.y, y2: end.y };
  }
  if (tool === "line" || tool === "arrow") {
    if (Math.hypot(end.x - start.x, end.y - start.y) < min) return null;
    return { id: newShapeId(), kind: tool, tone, source: "manual", x1: start.x, y1: start.y, x2: end.x, y2: end.y };
  }
  return null;
}

/** The shape with a move or handle drag applied; zones stay within the image. */
export function applyDrag(shape: DrawingShape, drag: Drag, height: number): DrawingShape {
  if (drag.kind === "create" || drag.id !== shape.id) return shape;
  if (drag.kind === "handle") {
    if (shape.kind === "zone") return drag.handle === "a" ? { ...shape, y1: drag.at.y } : { ...shape, y2: drag.at.y };
    return drag.handle === "a" ? { ...shape, x1: drag.at.x, y1: drag.at.y } : { ...shape, x2: drag.at.x, y2: drag.at.y };
  }
  const dx = drag.at.x - drag.start.x;
  let dy = drag.at.y - drag.start.y;
  if (shape.kind === "zone") {
    const top = Math.min(shape.y1, shape.y2);
    const bottom = Math.max(shape.y1, shape.y2);
    dy = Math.min(Math.max(dy, -top), height - bottom);
    return { ...shape, y1: shape.y1 + dy, y2: shape.y2 + dy };
  }
  return { ...shape, x1: shape.x1 + dx, y1: shape.y1 + dy, x2: shape.x2 + dx, y2: shape.y2 + dy };
}

export const dragMoved = (drag: Drag): boolean =>
  drag.kind !== "move" || drag.at.x !== drag.start.x || drag.at.y !== drag.start.y;

export function handlesOf(shape: DrawingShape, width: number): Record<Handle, Point> {
  if (shape.kind === "zone") return { a: { x: width / 2, y: shape.y1 }, b: { x: width / 2, y: shape.y2 } };
  return { a: { x: shape.x1, y: shape.y1 }, b: { x: shape.x2, y: shape.y2 } };
}

/** The visible part of the image in image pixels. */
export interface View {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export const tagWidth = (text: string, u: number): number => (text.length * 6.4 + 12) * u;
export const badgeWidth = (text: string, u: number): number => (text.length * 6.6 + 16) * u;

const clamp = (v: number, lo: number, hi: number): number => Math.max(lo, Math.min(hi, v));

/** The trend badge in the visible area's top-left corner. */
export function trendBadgeRect(text: string, view: View, u: number): Rect {
  return { x: view.x0 + 10 * u, y: view.y0 + 10 * u, w: badgeWidth(text, u), h: BADGE_HEIGHT * u };
}

/** The tag at the end of a labelled line, kept inside the visible area. */
export function lineTagRect(line: LineShape, text: string, view: View, u: number): Rect | null {
  const meets =
    Math.max(line.x1, line.x2) >= view.x0 && Math.min(line.x1, line.x2) <= view.x1 &&
    Math.max(line.y1, line.y2) >= view.y0 && Math.min(line.y1, line.y2) <= view.y1;
  if (!meets) return null;
  const w = tagWidth(text, u);
  const h = TAG_HEIGHT * u;
  const m = TAG_MARGIN * u;
  const x = clamp(Math.min(line.x2, view.x1), view.x0 + m, view.x1 - w - m);
  const y = clamp(line.y2 - 24 * u, view.y0 + m, view.y1 - h - m);
  return { x, y, w, h };
}

const touches = (a: Rect, b: Rect, margin: number): boolean =>
  a.x < b.x + b.w + margin && b.x < a.x + a.w + margin && a.y < b.y + b.h + margin && b.y < a.y + a.h + margin;

export interface ZoneTag {
  zone: ZoneShape;
  text: string;
  rect: Rect;
}

/**
 * Tags for the zones, taken from the top down: above each zone (below it when
 * that would leave the view), inside the view, moved right past every tag
 * already placed (and the trend badge) until none is touched.
 */
export function placeZoneTags(zones: readonly ZoneShape[], textOf: (zone: ZoneShape) => string, view: View, u: number, badge: Rect | null): ZoneTag[] {
  const h = TAG_HEIGHT * u;
  const m = TAG_MARGIN * u;
  const placed: Rect[] = badge ? [badge] : [];
  const tags: ZoneTag[] = [];
  const ordered = [...zones].sort((p, q) => Math.min(p.y1, p.y2) - Math.min(q.y1, q.y2));
  for (const zone of ordered) {
    const top = Math.min(zone.y1, zone.y2);
    const bottom = Math.max(zone.y1, zone.y2);
    if (bottom < view.y0 || top > view.y1) continue;
    const text = textOf(zone);
    const w = tagWidth(text, u);
    let y = top - 22 * u;
    if (y < view.y0) y = bottom + m;
    y = clamp(y, view.y0 + m, view.y1 - h - m);
    const rect: Rect = { x: view.x0 + 8 * u, y, w, h };
    for (let moved = true; moved; ) {
      moved = false;
      for (const other of placed) {
        if (touches(rect, other, m)) {
          rect.x = other.x + other.w + TAG_STEP * u;
          moved = true;
        }
      }
    }
    placed.push(rect);
    tags.push({ zone, text, rect });
  }
  return tags;
}

/** Maps a pointer position to image pixels for an SVG box that keeps the image's aspect ratio, centred. */
export function toImagePoint(clientX: number, clientY: number, box: { left: number; top: number; width: number; height: number }, width: number, height: number): Point {
  const scale = Math.min(box.width / width, box.height / height) || 1;
  const offsetX = (box.width - width * scale) / 2;
  const offsetY = (box.height - height * scale) / 2;
  return {
    x: clamp((clientX - box.left - offsetX) / scale, 0, width),
    y: clamp((clientY - box.top - offsetY) / scale, 0, height),
  };
}

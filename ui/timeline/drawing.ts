// The drawing document kept per screenshot: shapes over the image, the price
// calibration of its axis, the trend badge and the AI's note. Coordinates are
// the image's own pixels, (0, 0) at the top left.
import { getDb } from "../journal/db";
import { translate } from "../shell/i18n/lookup";

export type ShapeKind = "zone" | "line" | "arrow";
export type ShapeTone = "support" | "resistance" | "neutral";
export type ShapeSource = "manual" | "candles" | "image" | "ai";
export type TrendDir = "up" | "down" | "range";

export const SHAPE_TONES: readonly ShapeTone[] = ["support", "resistance", "neutral"];

interface ShapeBase {
  id: string;
  tone: ShapeTone;
  source: ShapeSource;
  /** A key zone chosen by the AI. */
  key?: boolean;
  /** Shown at the end of a line (pattern names from the AI). */
  label?: string;
}

export interface ZoneShape extends ShapeBase {
  kind: "zone";
  /** The two horizontal edges, in either order. */
  y1: number;
  y2: number;
}

export interface LineShape extends ShapeBase {
  kind: "line" | "arrow";
  x1: number;
  y1: number;
  /** The end point; an arrow's head sits here. */
  x2: number;
  y2: number;
}

export type DrawingShape = ZoneShape | LineShape;

export interface PlotArea {
  /** Right edge of the plot, left of the axis labels. */
  x1: number;
  y0: number;
  y1: number;
}

export interface PriceCalibration {
  y1: number;
  p1: number;
  y2: number;
  p2: number;
  source: "ocr" | "manual" | "ai";
  plot?: PlotArea;
}

export interface DrawingTrend {
  dir: TrendDir;
  tf: string;
  source: string;
}

export interface DrawingNote {
  text: string;
  provider: string;
  model: string;
  structure?: string;
  pattern?: string;
  above?: string;
  below?: string;
}

export interface DrawingDocument {
  shapes: DrawingShape[];
  calibration: PriceCalibration | null;
  trend: DrawingTrend | null;
  note: DrawingNote | null;
  /** Members written by other versions stay and are written back. */
  [other: string]: unknown;
}

export const emptyDrawing = (): DrawingDocument => ({ shapes: [], calibration: null, trend: null, note: null });

export const isEmptyDrawing = (doc: DrawingDocument): boolean =>
  doc.shapes.length === 0 && doc.calibration === null && doc.trend === null && doc.note === null;

/** Something to show over the image (a calibration alone draws nothing). */
export const hasMarks = (doc: DrawingDocument): boolean => doc.shapes.length > 0 || doc.trend !== null || doc.note !== null;

export function newShapeId(): string {
  return Math.random().toString(36).slice(2, 10) || "0";
}

// --- price mapping -------------------------------------------------------------

export function priceAtY(cal: PriceCalibration, y: number): number {
  return cal.p1 + ((y - cal.y1) * (cal.p2 - cal.p1)) / (cal.y2 - cal.y1);
}

export function yAtPrice(cal: PriceCalibration, price: number): number {
  return cal.y1 + ((price - cal.p1) * (cal.y2 - cal.y1)) / (cal.p2 - cal.p1);
}

/** Two distinct rows with distinct prices, the higher price nearer the top. */
export function isValidCalibration(cal: Pick<PriceCalibration, "y1" | "p1" | "y2" | "p2">): boolean {
  return cal.y1 !== cal.y2 && cal.p1 !== cal.p2 && (cal.p1 - cal.p2) * (cal.y1 - cal.y2) < 0;
}

// --- reading a stored document ---------------------------------------------------

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose => typeof value === "object" && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const oneOf = <T extends string>(value: unknown, allowed: readonly T[]): value is T =>
  typeof value === "string" && (allowed as readonly string[]).includes(value);

const KINDS = ["zone", "line", "arrow"] as const;
const SOURCES = ["manual", "candles", "image", "ai"] as const;
const CALIBRATION_SOURCES = ["ocr", "manual", "ai"] as const;
const TREND_DIRS = ["up", "down", "range"] as const;

function readShape(value: unknown): DrawingShape | null {
  if (!isObject(value)) return null;
  const { id, kind, tone, source, key, label } = value;
  if (typeof id !== "string" || id === "" || !oneOf(kind, KINDS) || !oneOf(tone, SHAPE_TONES) || !oneOf(source, SOURCES)) return null;
  if (key !== undefined && typeof key !== "boolean") return null;
  if (label !== undefined && typeof label !== "string") return null;
  const coords = kind === "zone" ? ["y1", "y2"] : ["x1", "y1", "x2", "y2"];
  if (!coords.every((name) => isNumber(value[name]))) return null;
  return value as unknown as DrawingShape;
}

function readPlot(value: unknown): PlotArea | undefined {
  if (!isObject(value) || !isNumber(value.x1) || !isNumber(value.y0) || !isNumber(value.y1)) return undefined;
  return { x1: value.x1, y0: value.y0, y1: value.y1 };
}

export function readCalibration(value: unknown): PriceCalibration | null {
  if (!isObject(value)) return null;
  const { y1, p1, y2, p2, source } = value;
  if (!isNumber(y1) || !isNumber(p1) || !isNumber(y2) || !isNumber(p2) || !oneOf(source, CALIBRATION_SOURCES)) return null;
  const cal: PriceCalibration = { y1, p1, y2, p2, source };
  if (!isValidCalibration(cal)) return null;
  const plot = readPlot(value.plot);
  if (plot) cal.plot = plot;
  return cal;
}

function readTrend(value: unknown): DrawingTrend | null {
  if (!isObject(value) || !oneOf(value.dir, TREND_DIRS) || typeof value.tf !== "string" || typeof value.source !== "string") return null;
  return { dir: value.dir, tf: value.tf, source: value.source };
}

const NOTE_OPTIONAL = ["structure", "pattern", "above", "below"] as const;

function readNote(value: unknown): DrawingNote | null {
  if (!isObject(value)) return null;
  const { text, provider, model } = value;
  if (typeof text !== "string" || typeof provider !== "string" || typeof model !== "string") return null;
  const note: DrawingNote = { text, provider, model };
  for (const name of NOTE_OPTIONAL) if (typeof value[name] === "string") note[name] = value[name] as string;
  return note;
}

const KNOWN_KEYS = new Set(["shapes", "calibration", "trend", "note"]);

/** The stored JSON text as a document: broken parts fall back to their empty values. */
export function parseDrawing(text: string): DrawingDocument {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return emptyDrawing();
  }
  if (!isObject(parsed)) return emptyDrawing();
  const shapes = Array.isArray(parsed.shapes) ? parsed.shapes.map(readShape).filter((s): s is DrawingShape => s !== null) : [];
  const doc: DrawingDocument = {
    shapes,
    calibration: readCalibration(parsed.calibration),
    trend: readTrend(parsed.trend),
    note: readNote(parsed.note),
  };
  for (const [key, value] of Object.entries(parsed)) if (!KNOWN_KEYS.has(key)) doc[key] = value;
  return doc;
}

/** The stored text: the four members first, in their order, then the others. */
export function serializeDrawing(doc: DrawingDocument): string {
  const { shapes, calibration, trend, note, ...others } = doc;
  return JSON.stringify({ shapes, calibration, trend, note, ...others });
}

// --- the table -----------------------------------------------------------------

export async function loadDrawing(screenshotId: number): Promise<DrawingDocument> {
  const db = await getDb();
  const rows = await db.select<{ data_json: string | null }[]>(
    "SELECT data_json FROM screenshot_drawings WHERE screenshot_id = $1",
    [screenshotId],
  );
  const text = rows[0]?.data_json;
  return typeof text === "string" ? parseDrawing(text) : emptyDrawing();
}

/**
 * An empty document takes its row away; anything else is upserted, only while
 * the screenshot exists (another page may have deleted it).
 */
export async function saveDrawing(screenshotId: number, doc: DrawingDocument): Promise<void> {
  const db = await getDb();
  if (isEmptyDrawing(doc)) {
    await db.execute("DELETE FROM screenshot_drawings WHERE screenshot_id = $1", [screenshotId]);
    return;
  }
  await db.execute(
    "INSERT INTO screenshot_drawings (screenshot_id, data_json) SELECT $1, $2 WHERE EXISTS (SELECT 1 FROM screenshots WHERE id = $1) ON CONFLICT (screenshot_id) DO UPDATE SET data_json = excluded.data_json, updated_at = datetime('now')",
    [screenshotId, serializeDrawing(doc)],
  );
}

// --- labels --------------------------------------------------------------------

export interface DrawingLabels {
  trendLabel: string | null;
  toneLabel: (tone: ShapeTone) => string;
}

export function drawingLabels(doc: DrawingDocument): DrawingLabels {
  const trend = doc.trend;
  return {
    trendLabel: trend ? `${translate(`draw.trend.${trend.dir}`, { tf: trend.tf })} · ${translate(`draw.from.${trend.source}`)}` : null,
    toneLabel: (tone) => translate(`draw.tone.${tone}`),
  };
}

// Drawing with AI: the deep read sends the screenshots with the swings and
// zones the app measured and turns the answer into shapes and a note; the
// basic depth only has the measured levels explained in words. The model
// refers to swings and zones by id only, so no price or coordinate of it is
// ever drawn.
import { invoke } from "../shell/bridge";
import { parseLocalIso, timeOfIso } from "../shell/chartTime";
import { fmtDate } from "../shell/format";
import { currentLocale, translate } from "../shell/i18n/lookup";
import { fmtPrice, pairName } from "../shell/pairs";
import { HIGHER_TIMEFRAME } from "../market/timeframes";
import { earlierScreenshots, latestScreenshotAtOrBefore, type ScreenshotRecord } from "../timeline/api";
import {
  newShapeId,
  type DrawingDocument,
  type DrawingNote,
  type DrawingShape,
  type LineShape,
  type PriceCalibration,
} from "../timeline/drawing";
import { swingsFromImage, type ImageSwing, type ImageSwings, type LevelsSummary } from "../timeline/autoLevels";
import type { Size } from "../timeline/zoom";
import { providerShortLabel, type AiConfig } from "./catalogue";
import { toProviderConfig } from "./settings";

export const NOT_CONNECTED_MESSAGE = "No AI provider is connected.";

export interface ChartImage {
  path: string;
  caption: string;
}

/** What `deep_read_chart` answers as `read`. */
export interface DeepRead {
  structure: string;
  key_zones: string[];
  weak_zones: string[];
  trend_line: string[];
  pattern: { name: string; points: string[] };
  explanation: string;
  above: string;
  below: string;
}

type Shot = Pick<ScreenshotRecord, "id" | "filePath" | "url" | "symbol" | "timeframe" | "chartTime">;

// The model reads English captions best, whatever the interface's language.
const CAPTION_LABELS = {
  earlier: "Earlier screenshot",
  higher: "Higher timeframe",
  current: "Current chart (read this one)",
};

export const LEVEL_TREND_WORDS: Record<LevelsSummary["trend"], string> = {
  up: "uptrend (higher highs and higher lows)",
  down: "downtrend (lower highs and lower lows)",
  range: "no clear trend (highs and lows overlap)",
};

export const LEVEL_TONE_WORDS: Record<string, string> = {
  support: "Support",
  resistance: "Resistance",
  neutral: "Zone around the current price",
};

const deepCaption = (label: string, shot: Shot) =>
  `${label}: ${shot.symbol} ${shot.timeframe} at ${fmtDate(parseLocalIso(shot.chartTime))} ${timeOfIso(shot.chartTime)}`;

const image = (label: string, shot: Shot): ChartImage => ({ path: shot.filePath, caption: deepCaption(label, shot) });

/** Two earlier screenshots (oldest first), the higher timeframe's latest when there is one, then the chart itself. */
export async function deepReadImages(shot: ScreenshotRecord): Promise<ChartImage[]> {
  const earlier = await earlierScreenshots(shot, 2);
  const higherTf = HIGHER_TIMEFRAME[shot.timeframe as keyof typeof HIGHER_TIMEFRAME] ?? null;
  const higher = higherTf ? await latestScreenshotAtOrBefore(shot.symbol, higherTf, shot.chartTime) : null;
  return [
    ...[...earlier].reverse().map((earlierShot) => image(CAPTION_LABELS.earlier, earlierShot)),
    ...(higher ? [image(CAPTION_LABELS.higher, higher)] : []),
    image(CAPTION_LABELS.current, shot),
  ];
}

const zoneId = (index: number) => `Z${index + 1}`;

const instrumentLine = (shot: Shot, levels: LevelsSummary) =>
  `Instrument: ${shot.symbol} (${pairName(shot.symbol)}), timeframe ${shot.timeframe}, last price about ${fmtPrice(shot.symbol, levels.last)}.`;

export function deepReadPrompt(shot: Shot, levels: LevelsSummary, swings: readonly ImageSwing[]): string {
  const price = (value: number) => fmtPrice(shot.symbol, value);
  const swingPart =
    swings.length > 0
      ? ["Swing points on the current chart, oldest first:", ...swings.map((s) => `- ${s.id}: swing ${s.kind} ${price(s.price)}`)].join("\n")
      : "Swing points could not be measured on this chart; leave trend_line and pattern empty.";
  const zonePart =
    levels.zones.length > 0
      ? [
          "Zones:",
          ...levels.zones.map(
            (zone, index) => `- ${zoneId(index)}: ${zone.tone} ${price(zone.low)} – ${price(zone.high)}, touched ${zone.touches} times`,
          ),
        ].join("\n")
      : "No zones were found.";
  const language = currentLocale() === "id" ? "Tulis semua teks penjelasan dalam Bahasa Indonesia." : "Write the prose in English.";
  return [instrumentLine(shot, levels), swingPart, zonePart, language].join("\n\n");
}

const withText = <K extends "structure" | "pattern" | "above" | "below">(key: K, text: string | undefined) =>
  text ? { [key]: text } : {};

/** The deep read's answer as a drawing: weak zones go, key zones are marked, the trend line and pattern legs are added. */
export function applyDeepRead(
  config: AiConfig,
  drawing: DrawingDocument,
  levels: LevelsSummary,
  found: Pick<ImageSwings, "swings" | "lastX"> | null,
  read: DeepRead,
): { drawing: DrawingDocument; note: DrawingNote } {
  const shapeOf = (id: string) => levels.zones[Number(id.slice(1)) - 1]?.shapeId;
  const weak = new Set(read.weak_zones.map(shapeOf).filter(Boolean));
  const key = new Set(read.key_zones.map(shapeOf).filter(Boolean));
  const kept: DrawingShape[] = drawing.shapes
    .filter((shape) => !(shape.kind === "zone" && weak.has(shape.id)))
    .map((shape) => (shape.kind === "zone" && key.has(shape.id) ? { ...shape, key: true } : shape));

  const swingById = new Map((found?.swings ?? []).map((swing) => [swing.id, swing]));
  const added: LineShape[] = [];
  const [a, b] = read.trend_line.map((id) => swingById.get(id));
  if (found && a && b && read.trend_line.length === 2 && a.x !== b.x) {
    const slope = (b.y - a.y) / (b.x - a.x);
    const x = Math.max(b.x, found.lastX);
    added.push(aiLine(a.kind === "low" ? "support" : "resistance", a, { x, y: b.y + slope * (x - b.x) }));
  }

  const patternName = read.pattern.name === "none" ? undefined : translate(`draw.pattern.${read.pattern.name}`);
  const points = read.pattern.points.map((id) => swingById.get(id)).filter((swing) => swing !== undefined);
  for (let i = 1; i < points.length; i += 1) {
    const leg = aiLine("neutral", points[i - 1], points[i]);
    if (i === points.length - 1 && patternName) leg.label = patternName;
    added.push(leg);
  }

  const note: DrawingNote = {
    text: read.explanation,
    provider: config.kind === "none" ? "" : providerShortLabel(config.kind),
    model: config.model,
    ...withText("structure", read.structure),
    ...withText("pattern", patternName),
    ...withText("above", read.above),
    ...withText("below", read.below),
  };
  return { drawing: { ...drawing, shapes: [...kept, ...added], note }, note };
}

/**
 * The deep read's answer on the document as it stands when the answer lands.
 * `asked` is the document the read was given and `answered` what
 * `applyDeepRead` made of it. The AI's own shapes and note are replaced; every
 * other shape stays as it is now (moved, deleted, added or cleared while the
 * AI worked), except that automatic zones the answer dropped as weak go and
 * those it chose as key are marked, where they are still there.
 */
export function mergeDeepRead(current: DrawingDocument, asked: DrawingDocument, answered: DrawingDocument): DrawingDocument {
  const before = new Map(asked.shapes.map((shape) => [shape.id, shape]));
  const after = new Set(answered.shapes.map((shape) => shape.id));
  const weak = new Set(asked.shapes.filter((shape) => !after.has(shape.id)).map((shape) => shape.id));
  const key = new Set(answered.shapes.filter((shape) => shape.key && before.has(shape.id) && !before.get(shape.id)?.key).map((shape) => shape.id));
  const automatic = (shape: DrawingShape) => shape.source === "candles" || shape.source === "image";
  const kept = current.shapes
    .filter((shape) => shape.source !== "ai" && !(automatic(shape) && weak.has(shape.id)))
    .map((shape) => (automatic(shape) && shape.kind === "zone" && key.has(shape.id) ? { ...shape, key: true } : shape));
  const drawn = answered.shapes.filter((shape) => !before.has(shape.id));
  return { ...current, shapes: [...kept, ...drawn], note: answered.note };
}

function aiLine(tone: LineShape["tone"], from: { x: number; y: number }, to: { x: number; y: number }): LineShape {
  return { id: newShapeId(), kind: "line", tone, source: "ai", x1: from.x, y1: from.y, x2: to.x, y2: to.y };
}

/** The full depth: throws the command's message on failure. */
export async function deepRead(
  config: AiConfig,
  shot: ScreenshotRecord,
  drawing: DrawingDocument,
  levels: LevelsSummary,
  size: Size,
): Promise<{ drawing: DrawingDocument; note: DrawingNote }> {
  if (config.kind === "none") throw new Error(NOT_CONNECTED_MESSAGE);
  const calibration = drawing.calibration as PriceCalibration;
  const found = (await swingsFromImage(shot, calibration, size)) ?? null;
  const swings = found?.swings ?? [];
  const answer = await invoke<{ read: DeepRead; elapsedMs: number }>("deep_read_chart", {
    request: {
      config: toProviderConfig(config),
      images: await deepReadImages(shot),
      prompt: deepReadPrompt(shot, levels, swings),
      swingIds: swings.map((swing) => swing.id),
      zoneIds: levels.zones.map((_, index) => zoneId(index)),
    },
  });
  return applyDeepRead(config, drawing, levels, found, answer.read);
}

export function explainLevelsPrompt(shot: Shot, levels: LevelsSummary): string {
  const price = (value: number) => fmtPrice(shot.symbol, value);
  const source =
    levels.from === "candles" ? "imported candles" : "candles measured on the chart image (prices are approximate)";
  const zones =
    levels.zones.length > 0
      ? [
          "Zones:",
          ...levels.zones.map(
            (zone) => `- ${LEVEL_TONE_WORDS[zone.tone] ?? zone.tone} ${price(zone.low)} – ${price(zone.high)}, touched ${zone.touches} times`,
          ),
        ].join("\n")
      : "No zone was touched twice inside this chart's range.";
  const language = currentLocale() === "id" ? "Tulis penjelasan dalam Bahasa Indonesia." : "Write the explanation in English.";
  return [
    instrumentLine(shot, levels),
    `Read from ${levels.candles} ${source}.`,
    `Structure: ${LEVEL_TREND_WORDS[levels.trend]}.`,
    zones,
    language,
  ].join("\n\n");
}

/** The basic depth: the measured levels explained; throws the command's message on failure. */
export async function explainLevels(config: AiConfig, shot: ScreenshotRecord, levels: LevelsSummary): Promise<DrawingNote> {
  if (config.kind === "none") throw new Error(NOT_CONNECTED_MESSAGE);
  const answer = await invoke<{ explanation: string }>("explain_analysis", {
    config: toProviderConfig(config),
    prompt: explainLevelsPrompt(shot, levels),
  });
  return { text: answer.explanation, provider: providerShortLabel(config.kind), model: config.model };
}

// The quick read of a screenshot: the marks drawn on it in words, the captions
// and prompt sent with the images, the call, and the stored reads.
import { getDb } from "../journal/db";
import { invoke } from "../shell/bridge";
import { parseLocalIso, timeOfIso } from "../shell/chartTime";
import { fmtDate } from "../shell/format";
import { currentLocale, type Locale } from "../shell/i18n/lookup";
import { fmtPrice, knownPair, pairName } from "../shell/pairs";
import type { ScreenshotRecord } from "../timeline/api";
import { isScreenshotDeleted } from "../timeline/deletedScreenshots";
import { loadDrawing, priceAtY, type DrawingDocument, type DrawingShape } from "../timeline/drawing";
import type { AiConfig, ProviderKind } from "./catalogue";
import { toProviderConfig } from "./settings";

export type ReadStructure = "uptrend" | "downtrend" | "range";

export interface KeyLevel {
  label: string;
  price: string;
}

/** What `analyze_chart` answers as `read`. */
export interface ChartRead {
  structure: ReadStructure;
  summary: string;
  observations: string[];
  above: string;
  below: string;
  key_levels: KeyLevel[];
}

/** What an earlier version stored: a directional read, without `structure`. */
export interface LegacyRead {
  key_levels?: unknown;
  [member: string]: unknown;
}

/** A stored read. */
export interface AiAnalysisRecord {
  id: number;
  provider: ProviderKind;
  model: string;
  read: ChartRead | LegacyRead;
  elapsedMs: number | null;
  /** UTC, YYYY-MM-DD HH:MM:SS. */
  createdAt: string;
}

export const BIAS_BY_STRUCTURE: Record<ReadStructure, "bullish" | "bearish" | "sideways"> = {
  uptrend: "bullish",
  downtrend: "bearish",
  range: "sideways",
};

export const isCurrentRead = (record: AiAnalysisRecord): record is AiAnalysisRecord & { read: ChartRead } =>
  Object.prototype.hasOwnProperty.call(record.read, "structure");

interface MarkWords {
  source: Record<string, string>;
  tone: Record<string, string>;
  trend: Record<string, string>;
  keyPrefix: string;
  arrow: (from: string, to: string) => string;
  levelWord: string;
  levelAt: (name: string, price: string) => string;
  trendLine: string;
  line: (name: string, left: string, right: string) => string;
  pattern: string;
  headingWithPrices: string;
  headingWithoutPrices: string;
}

export const MARK_WORDS: Record<Locale, MarkWords> = {
  en: {
    source: {
      candles: "from imported candles",
      image: "measured on the chart",
      ai: "picked by an earlier AI reading",
      manual: "drawn by the trader",
    },
    tone: { support: "Support", resistance: "Resistance", neutral: "Zone" },
    trend: { up: "uptrend", down: "downtrend", range: "no clear trend" },
    keyPrefix: "Key ",
    arrow: (from, to) => `Scenario arrow: from ${from} toward ${to}`,
    levelWord: "level",
    levelAt: (name, price) => `${name} at ${price}`,
    trendLine: "Trend line",
    line: (name, left, right) => `${name}: from ${left} to ${right}, left to right`,
    pattern: "Pattern",
    headingWithPrices:
      "Levels marked on the current chart (prices from the calibrated price axis — use them instead of reading the axis):",
    headingWithoutPrices: "Marks on the current chart (no price calibration, so no prices):",
  },
  id: {
    source: {
      candles: "dari candle yang diimpor",
      image: "diukur dari chart",
      ai: "dipilih oleh analisis AI sebelumnya",
      manual: "digambar oleh trader",
    },
    tone: { support: "Support", resistance: "Resistance", neutral: "Zona" },
    trend: { up: "uptrend", down: "downtrend", range: "tidak ada trend yang jelas" },
    keyPrefix: "Key ",
    arrow: (from, to) => `Panah skenario: dari ${from} menuju ${to}`,
    levelWord: "level",
    levelAt: (name, price) => `${name} di ${price}`,
    trendLine: "Trend line",
    line: (name, left, right) => `${name}: dari ${left} ke ${right}, kiri ke kanan`,
    pattern: "Pola",
    headingWithPrices:
      "Level yang ditandai di chart saat ini (harga dari sumbu harga yang sudah dikalibrasi — gunakan ini, jangan membaca sumbu sendiri):",
    headingWithoutPrices: "Tanda di chart saat ini (tanpa kalibrasi harga, jadi tanpa harga):",
  },
};

interface ReadPromptWords {
  caption: (n: number, total: number, description: string, current: boolean) => string;
  at: string;
  notesHeading: string;
  noNotes: string;
  tagsWord: string;
  instrumentWord: string;
  question: (timeframe: string, symbol: string) => string;
  languageLine: string;
}

export const READ_PROMPT_WORDS: Record<Locale, ReadPromptWords> = {
  en: {
    caption: (n, total, description, current) =>
      `Screenshot ${n} of ${total} — ${description}${current ? " (current chart)" : ""}`,
    at: "at",
    notesHeading: "Trader's notes:",
    noNotes: "The trader left no notes.",
    tagsWord: "tags",
    instrumentWord: "Instrument",
    question: (timeframe, symbol) =>
      `Describe the current ${timeframe} chart of ${symbol}: its structure, where price sits between the nearest levels above and below, and what a close beyond each would change. Do not forecast a direction.`,
    languageLine: "Write summary, observations, above, below and level labels in English.",
  },
  id: {
    caption: (n, total, description, current) =>
      `Screenshot ${n} dari ${total} — ${description}${current ? " (chart saat ini)" : ""}`,
    at: "pada",
    notesHeading: "Catatan trader:",
    noNotes: "Trader tidak meninggalkan catatan.",
    tagsWord: "tag",
    instrumentWord: "Instrumen",
    question: (timeframe, symbol) =>
      `Jelaskan chart ${symbol} ${timeframe} saat ini: strukturnya, posisi harga di antara level terdekat di atas dan di bawah, dan apa yang berubah jika harga close melewati masing-masing level. Jangan memprakirakan arah.`,
    languageLine: "Tulis summary, observations, above, below dan label level dalam Bahasa Indonesia.",
  },
};

// A line whose ends differ by less than this many pixels is a horizontal level.
const LEVEL_SLOPE_PX = 2;

/** The drawing in words for the model, or null when nothing is marked. */
export function describeMarks(symbol: string, drawing: DrawingDocument): string | null {
  const words = MARK_WORDS[currentLocale()];
  const calibration = drawing.calibration;
  const price = (y: number) => (calibration ? fmtPrice(symbol, priceAtY(calibration, y)) : "");
  const source = (shape: { source: string }) => ` (${words.source[shape.source] ?? shape.source})`;
  const lines: string[] = [];

  if (drawing.trend) {
    const { tf, dir } = drawing.trend;
    lines.push(`- Trend: ${tf} ${words.trend[dir] ?? dir}${source(drawing.trend)}`);
  }
  for (const shape of drawing.shapes) {
    if (shape.kind === "zone") {
      const range = calibration
        ? ` ${price(Math.max(shape.y1, shape.y2))} – ${price(Math.min(shape.y1, shape.y2))}`
        : "";
      lines.push(`- ${shape.key ? words.keyPrefix : ""}${words.tone[shape.tone]}${range}${source(shape)}`);
      continue;
    }
    if (!calibration || isPatternLeg(shape)) continue;
    if (shape.kind === "arrow") {
      lines.push(`- ${words.arrow(price(shape.y1), price(shape.y2))}${source(shape)}`);
      continue;
    }
    const [left, right] =
      shape.x2 < shape.x1
        ? [{ x: shape.x2, y: shape.y2 }, { x: shape.x1, y: shape.y1 }]
        : [{ x: shape.x1, y: shape.y1 }, { x: shape.x2, y: shape.y2 }];
    if (Math.abs(left.y - right.y) < LEVEL_SLOPE_PX) {
      const name = shape.label ? `${shape.label.split(" · ")[0]} ${words.levelWord}` : "Level";
      lines.push(`- ${words.levelAt(name, price(left.y))}${source(shape)}`);
    } else {
      lines.push(`- ${words.line(shape.label || words.trendLine, price(left.y), price(right.y))}${source(shape)}`);
    }
  }
  if (drawing.note?.pattern) lines.push(`- ${words.pattern}: ${drawing.note.pattern}`);

  if (lines.length === 0) return null;
  return `${calibration ? words.headingWithPrices : words.headingWithoutPrices}\n${lines.join("\n")}`;
}

// The legs of a pattern drawn by the deep read: its note already names the pattern.
const isPatternLeg = (shape: DrawingShape): boolean =>
  shape.source === "ai" && shape.tone === "neutral" && !(shape.label ?? "").includes("·");

type PromptShot = Pick<ScreenshotRecord, "symbol" | "timeframe" | "chartTime" | "note" | "tags">;

export function imageCaption(shot: PromptShot, index: number, count: number): string {
  const words = READ_PROMPT_WORDS[currentLocale()];
  const when = `${fmtDate(parseLocalIso(shot.chartTime))} ${timeOfIso(shot.chartTime)}`;
  return words.caption(index + 1, count, `${shot.symbol} ${shot.timeframe} ${words.at} ${when}`, index === count - 1);
}

/** Notes, marks, instrument, question and language line, in that order. */
export function buildReadPrompt(current: PromptShot, images: readonly PromptShot[], marks: string | null): string {
  const words = READ_PROMPT_WORDS[currentLocale()];
  const noteLines = images.flatMap((image) => {
    const parts = [image.note, image.tags.length > 0 ? `${words.tagsWord}: ${image.tags.join(", ")}` : null].filter(
      (part): part is string => Boolean(part),
    );
    return parts.length > 0 ? [`- ${timeOfIso(image.chartTime)}: ${parts.join(" · ")}`] : [];
  });
  const notes = noteLines.length > 0 ? `${words.notesHeading}\n${noteLines.join("\n")}` : words.noNotes;
  const instrument = `${words.instrumentWord}: ${current.symbol}${knownPair(current.symbol) ? ` (${pairName(current.symbol)})` : ""}.`;
  return [notes, marks, instrument, words.question(current.timeframe, current.symbol), words.languageLine]
    .filter((piece): piece is string => Boolean(piece))
    .join("\n\n");
}

/** The read arrived but could not be stored: it is still shown, with the error. */
export class UnsavedReadError extends Error {
  constructor(
    message: string,
    readonly record: AiAnalysisRecord,
  ) {
    super(message);
  }
}

const utcStamp = (date: Date) => date.toISOString().slice(0, 19).replace("T", " ");

/**
 * Reads the screenshot with up to two earlier ones (newest first) and stores
 * the read; a read of a screenshot deleted meanwhile is dropped.
 */
export async function analyzeScreenshot(
  config: AiConfig,
  shot: ScreenshotRecord,
  earlier: readonly ScreenshotRecord[],
): Promise<void> {
  const providerConfig = toProviderConfig(config);
  const images = [...earlier].reverse().concat(shot);
  const marks = describeMarks(shot.symbol, await loadDrawing(shot.id));
  const answer = await invoke<{ read: ChartRead; elapsedMs: number }>("analyze_chart", {
    request: {
      config: providerConfig,
      images: images.map((image, index) => ({ path: image.filePath, caption: imageCaption(image, index, images.length) })),
      prompt: buildReadPrompt(shot, images, marks),
    },
  });
  const { read, elapsedMs } = answer;
  if (isScreenshotDeleted(shot.id)) return;
  try {
    const db = await getDb();
    // Another page may have deleted the screenshot: then nothing is stored.
    await db.execute(
      "INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json, elapsed_ms) SELECT $1, $2, $3, $4, 'low', $5, $6 WHERE EXISTS (SELECT 1 FROM screenshots WHERE id = $1)",
      [shot.id, providerConfig.kind, config.model, BIAS_BY_STRUCTURE[read.structure], JSON.stringify(read), elapsedMs],
    );
  } catch (failure) {
    const record: AiAnalysisRecord = {
      id: 0,
      provider: providerConfig.kind,
      model: config.model,
      read,
      elapsedMs,
      createdAt: utcStamp(new Date()),
    };
    throw new UnsavedReadError(typeof failure === "string" ? failure : String(failure), record);
  }
}

interface AnalysisRow {
  id: number;
  provider: ProviderKind;
  model: string;
  result_json: string;
  elapsed_ms: number | null;
  created_at: string;
}

/** The screenshot's stored reads, newest first. */
export async function listAnalyses(screenshotId: number): Promise<AiAnalysisRecord[]> {
  const db = await getDb();
  const rows = await db.select<AnalysisRow[]>(
    "SELECT id, provider, model, result_json, elapsed_ms, created_at FROM ai_analyses WHERE screenshot_id = $1 ORDER BY created_at DESC, id DESC",
    [screenshotId],
  );
  return rows.map((row) => ({
    id: row.id,
    provider: row.provider,
    model: row.model,
    read: JSON.parse(row.result_json) as ChartRead | LegacyRead,
    elapsedMs: row.elapsed_ms,
    createdAt: row.created_at,
  }));
}

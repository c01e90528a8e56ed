// The screenshot store: the only writer of the screenshots, tags and
// screenshot_tags tables. A file and its row come and go together.
import { appDataDir, convertFileSrc, invoke, join } from "../shell/bridge";
import { monthOfIso, type ChartTime } from "../shell/chartTime";
import { translate } from "../shell/i18n/lookup";
import { dbTransaction, getDb, insertIdOf, type InsertIdRef, type Statement } from "../journal/db";
import { noteScreenshotDeleted } from "./deletedScreenshots";

export const SCREENSHOT_TIMEFRAMES = ["M5", "M15", "H1", "H4", "D1"] as const;
export type ScreenshotTimeframe = (typeof SCREENSHOT_TIMEFRAMES)[number];

export const SCREENSHOT_SOURCES = ["TradingView", "MT5", "Other"] as const;
export type ScreenshotSource = (typeof SCREENSHOT_SOURCES)[number];

/** The group_concat separator of tag names (char(31)). */
export const TAG_SEPARATOR = "\u001f";

export interface ScreenshotRecord {
  id: number;
  filePath: string;
  url: string;
  chartTime: ChartTime;
  timeframe: string;
  symbol: string;
  source: string | null;
  note: string | null;
  tags: string[];
}

export interface ScreenshotRow {
  id: number;
  file_path: string;
  chart_time: string;
  timeframe: string;
  symbol: string;
  source: string | null;
  note: string | null;
  tags: string | null;
}

export type UrlOf = (relativePath: string) => string;

export function rowToScreenshot(row: ScreenshotRow, urlOf: UrlOf): ScreenshotRecord {
  return {
    id: row.id,
    filePath: row.file_path,
    url: urlOf(row.file_path),
    chartTime: row.chart_time,
    timeframe: row.timeframe,
    symbol: row.symbol,
    source: row.source ?? null,
    note: row.note ?? null,
    tags: row.tags ? row.tags.split(TAG_SEPARATOR) : [],
  };
}

// --- files -------------------------------------------------------------------

// The path plug-in's separator on the platforms this program runs on.
const PATH_SEPARATOR = "/";

let folder: Promise<string> | null = null;

/** The screenshots folder; the first answer (a failure too) holds for the run. */
export function screenshotsDir(): Promise<string> {
  folder ??= appDataDir().then((dir) => join(dir, "screenshots"));
  return folder;
}

export function saveScreenshotFile(bytes: Uint8Array, ext: string, month: string): Promise<string> {
  return invoke<string>("save_screenshot", bytes, { headers: { "x-ext": ext, "x-month": month } });
}

export function deleteScreenshotFile(path: string): Promise<void> {
  return invoke<void>("delete_screenshot", { path });
}

export async function screenshotUrlResolver(): Promise<UrlOf> {
  const dir = await screenshotsDir();
  return (relative) => convertFileSrc([dir, ...relative.split("/")].join(PATH_SEPARATOR));
}

export function imageExtension(mime: string): "png" | "jpg" | null {
  if (mime === "image/png") return "png";
  if (mime === "image/jpeg") return "jpg";
  return null;
}

// --- queries -----------------------------------------------------------------

const COLUMNS = "s.id, s.file_path, s.chart_time, s.timeframe, s.symbol, s.source, s.note";
const WITH_TAGS =
  `SELECT ${COLUMNS}, group_concat(t.name, char(31)) AS tags FROM screenshots s ` +
  "LEFT JOIN screenshot_tags st ON st.screenshot_id = s.id LEFT JOIN tags t ON t.id = st.tag_id";

const LIST_SQL =
  `${WITH_TAGS} WHERE s.chart_time <= $1 AND ($2 IS NULL OR s.timeframe = $2) AND ($3 IS NULL OR s.symbol = $3) ` +
  "GROUP BY s.id ORDER BY s.chart_time DESC, s.id DESC LIMIT $4";
const LATEST_SQL =
  `SELECT ${COLUMNS}, NULL AS tags FROM screenshots s WHERE s.symbol = $1 AND s.timeframe = $2 AND s.chart_time <= $3 ` +
  "ORDER BY s.chart_time DESC, s.id DESC LIMIT 1";
const EARLIER_SQL =
  `${WITH_TAGS} WHERE s.symbol = $1 AND s.timeframe = $2 AND s.chart_time < $3 ` +
  "GROUP BY s.id ORDER BY s.chart_time DESC LIMIT $4";
const USAGE_SQL =
  "SELECT (SELECT COUNT(DISTINCT trade_id) FROM trade_screenshots WHERE screenshot_id = $1) AS trades, " +
  "(SELECT COUNT(*) FROM ai_analyses WHERE screenshot_id = $1) AS analyses, " +
  "(SELECT COUNT(*) FROM screenshot_drawings WHERE screenshot_id = $1) AS drawing";

async function records(sql: string, values: unknown[]): Promise<ScreenshotRecord[]> {
  const db = await getDb();
  const [rows, urlOf] = await Promise.all([db.select<ScreenshotRow[]>(sql, values), screenshotUrlResolver()]);
  return rows.map((row) => rowToScreenshot(row, urlOf));
}

export interface ListScreenshotsOptions {
  untilDay: string;
  timeframe?: string | null;
  symbol?: string | null;
  limit?: number;
}

export function listScreenshots({ untilDay, timeframe = null, symbol = null, limit = 200 }: ListScreenshotsOptions) {
  return records(LIST_SQL, [`${untilDay}T23:59`, timeframe, symbol, limit]);
}

export async function latestScreenshotAtOrBefore(
  symbol: string,
  timeframe: string,
  chartTime: ChartTime,
): Promise<ScreenshotRecord | null> {
  const found = await records(LATEST_SQL, [symbol, timeframe, chartTime]);
  return found[0] ?? null;
}

export function earlierScreenshots(shot: ScreenshotRecord, n = 2): Promise<ScreenshotRecord[]> {
  return records(EARLIER_SQL, [shot.symbol, shot.timeframe, shot.chartTime, n]);
}

export async function listTags(): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ name: string }[]>("SELECT name FROM tags ORDER BY name");
  return rows.map((row) => row.name);
}

export interface ScreenshotUsage {
  trades: number;
  analyses: number;
  drawing: boolean;
}

export async function screenshotUsage(id: number): Promise<ScreenshotUsage> {
  const db = await getDb();
  const rows = await db.select<{ trades?: number; analyses?: number; drawing?: number }[]>(USAGE_SQL, [id]);
  const row = rows[0] ?? {};
  return { trades: row.trades ?? 0, analyses: row.analyses ?? 0, drawing: (row.drawing ?? 0) > 0 };
}

// --- writes ------------------------------------------------------------------

/** Replaces the screenshot's tag links; `id` may stand for statement 0 of the batch. */
export function tagStatements(id: number | InsertIdRef, tags: readonly string[]): Statement[] {
  const statements: Statement[] = [{ sql: "DELETE FROM screenshot_tags WHERE screenshot_id = $1", values: [id] }];
  const distinct = [...new Set(tags.map((tag) => tag.trim()).filter((tag) => tag !== ""))];
  for (const tag of distinct) {
    statements.push(
      { sql: "INSERT INTO tags (name) VALUES ($1) ON CONFLICT (name) DO NOTHING", values: [tag] },
      { sql: "INSERT INTO screenshot_tags (screenshot_id, tag_id) SELECT $1, id FROM tags WHERE name = $2", values: [id, tag] },
    );
  }
  return statements;
}

export interface NewScreenshot {
  image: Blob;
  chartTime: ChartTime;
  timeframe: string;
  symbol: string;
  source: string | null;
  note: string;
  tags: readonly string[];
}

const trimmedOrNull = (text: string | null | undefined): string | null => {
  const trimmed = (text ?? "").trim();
  return trimmed === "" ? null : trimmed;
};

export async function createScreenshot(shot: NewScreenshot): Promise<number> {
  const ext = imageExtension(shot.image.type);
  if (!ext) throw translate("upload.onlyPngJpg");
  const bytes = new Uint8Array(await shot.image.arrayBuffer());
  const path = await saveScreenshotFile(bytes, ext, monthOfIso(shot.chartTime));
  try {
    const ids = await dbTransaction([
      {
        sql: "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, source, note) VALUES ($1, $2, $3, $4, $5, $6)",
        values: [path, shot.chartTime, shot.timeframe, shot.symbol, shot.source, trimmedOrNull(shot.note)],
      },
      ...tagStatements(insertIdOf(0), shot.tags),
    ]);
    return ids[0];
  } catch (error) {
    // No row points at the file: take it away again.
    await deleteScreenshotFile(path).catch(() => undefined);
    throw error;
  }
}

export interface ScreenshotChanges {
  chartTime?: ChartTime;
  timeframe?: string;
  source?: string | null;
  note?: string | null;
}

const COLUMN_OF: Record<keyof ScreenshotChanges, string> = {
  chartTime: "chart_time",
  timeframe: "timeframe",
  source: "source",
  note: "note",
};

export async function updateScreenshot(id: number, changes: ScreenshotChanges): Promise<void> {
  const fields = (Object.keys(changes) as (keyof ScreenshotChanges)[]).filter((key) => key in COLUMN_OF);
  if (fields.length === 0) return;
  const assignments = fields.map((field, i) => `${COLUMN_OF[field]} = $${i + 2}`).join(", ");
  const db = await getDb();
  await db.execute(`UPDATE screenshots SET ${assignments} WHERE id = $1`, [id, ...fields.map((f) => changes[f] ?? null)]);
}

export async function setScreenshotTags(id: number, tags: readonly string[]): Promise<void> {
  await dbTransaction(tagStatements(id, tags));
}

const LINKED_TABLES = ["screenshot_tags", "trade_screenshots", "ai_analyses", "screenshot_drawings"];

export async function deleteScreenshot(shot: ScreenshotRecord): Promise<void> {
  await dbTransaction([
    ...LINKED_TABLES.map((table) => ({ sql: `DELETE FROM ${table} WHERE screenshot_id = $1`, values: [shot.id] })),
    { sql: "DELETE FROM screenshots WHERE id = $1", values: [shot.id] },
  ]);
  noteScreenshotDeleted(shot.id);
  await deleteScreenshotFile(shot.filePath);
}

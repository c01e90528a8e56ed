// The candle store: the only place that runs candle SQL. Whole series are
// cached (four at most); every writer of `candles` empties the cache when done.
import { parseLocalIso, type ChartTime } from "../shell/chartTime";
import { getDb } from "../journal/db";
import { classifyGaps, coverageStatus, splitGaps, type CandleGap } from "./coverage";
import {
  CANDLE_TIMEFRAMES,
  gapThreshold,
  isCandleTimeframe,
  type Candle,
  type CandleTimeframe,
} from "./timeframes";

export * from "./timeframes";
export {
  classifyGaps,
  coverageStatus,
  findGaps,
  holidayAt,
  HOLIDAY_KEYS,
  marketClosedAt,
  marketOpenAt,
  openSecondsBetween,
  splitGaps,
  usMarketHolidays,
  type CandleGap,
  type CoverageStatus,
  type HolidayKey,
} from "./coverage";

// --- series cache ----------------------------------------------------------------

const CACHE_SIZE = 4;
const cache = new Map<string, Promise<Candle[]>>();

const SERIES_SQL = "SELECT ts, open, high, low, close FROM candles WHERE symbol = $1 AND timeframe = $2 ORDER BY ts";

/** The whole series, oldest first; shared by every caller while it stays cached. */
export function loadCandles(symbol: string, timeframe: string): Promise<Candle[]> {
  const key = `${symbol}|${timeframe}`;
  const cached = cache.get(key);
  if (cached) {
    cache.delete(key);
    cache.set(key, cached);
    return cached;
  }
  const read = getDb().then((db) => db.select<Candle[]>(SERIES_SQL, [symbol, timeframe]));
  cache.set(key, read);
  read.catch(() => {
    if (cache.get(key) === read) cache.delete(key);
  });
  if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
  return read;
}

export function clearCandleCache(): void {
  cache.clear();
}

// --- point queries ---------------------------------------------------------------

export async function candleCounts(symbol: string): Promise<{ timeframe: string; count: number }[]> {
  const db = await getDb();
  return db.select("SELECT timeframe, COUNT(*) AS count FROM candles WHERE symbol = $1 GROUP BY timeframe", [symbol]);
}

/** The last `limit` candles at or before `ts`, oldest first. */
export async function candlesUpTo(symbol: string, timeframe: string, ts: number, limit: number): Promise<Candle[]> {
  const db = await getDb();
  const rows = await db.select<Candle[]>(
    "SELECT ts, open, high, low, close FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts <= $3 ORDER BY ts DESC LIMIT $4",
    [symbol, timeframe, ts, limit],
  );
  return rows.reverse();
}

export async function nextCandleTs(symbol: string, timeframe: string, ts: number): Promise<number | null> {
  const db = await getDb();
  const rows = await db.select<{ ts: number }[]>(
    "SELECT ts FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts > $3 ORDER BY ts LIMIT 1",
    [symbol, timeframe, ts],
  );
  return rows.length > 0 ? rows[0].ts : null;
}

// Jumps from candle to candle at most `$3` seconds ahead, one key search per
// jump, instead of comparing every pair of neighbours: a hole is a jump that
// finds nothing within reach. Each hole is the (prev, ts) of two neighbours.
const HOLES_SQL = `WITH RECURSIVE walk(cur, prev) AS (
  SELECT MIN(ts), NULL FROM candles WHERE symbol = $1 AND timeframe = $2
  UNION ALL
  SELECT COALESCE(
    (SELECT MAX(ts) FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts > walk.cur AND ts <= walk.cur + $3),
    (SELECT MIN(ts) FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts > walk.cur)), walk.cur
  FROM walk WHERE walk.cur IS NOT NULL
)
SELECT prev, cur AS ts FROM walk WHERE cur - prev > $3 ORDER BY cur`;

/** Neighbouring candles further apart than `seconds`, in time order. */
export async function gapsOverSeconds(
  symbol: string,
  timeframe: string,
  seconds: number,
): Promise<[number, number][]> {
  const db = await getDb();
  const rows = await db.select<{ prev: number; ts: number }[]>(HOLES_SQL, [symbol, timeframe, seconds]);
  return rows.map((row) => [row.prev, row.ts]);
}

// Stored times are read in slices so that no single answer grows huge.
const TS_SLICE_SECONDS = 256 * 86_400;

// Each slice comes back as one text of times joined by ",": a row object per
// candle cost more to write, send and read than the times themselves.
const TS_LIST_SQL =
  "SELECT group_concat(ts) AS list FROM (SELECT ts FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts BETWEEN $3 AND $4 ORDER BY ts)";

/** The whole numbers of a list joined by "," (no spaces), appended to `into`. */
function readTimes(list: string, into: number[]): void {
  let value = 0;
  let negative = false;
  let digits = 0;
  for (let i = 0; i <= list.length; i += 1) {
    const code = i < list.length ? list.charCodeAt(i) : 44;
    if (code === 44) {
      if (digits > 0) into.push(negative ? -value : value);
      value = 0;
      negative = false;
      digits = 0;
    } else if (code === 45) {
      negative = true;
    } else {
      value = value * 10 + (code - 48);
      digits += 1;
    }
  }
}

/** The stored `ts` of a series within [first, last], ascending: one ordered pass over the key. */
export async function storedTs(symbol: string, timeframe: string, first: number, last: number): Promise<Float64Array> {
  const db = await getDb();
  const times: number[] = [];
  for (let from = first; from <= last; from += TS_SLICE_SECONDS) {
    const to = Math.min(last, from + TS_SLICE_SECONDS - 1);
    const rows = await db.select<{ list: string | null }[]>(TS_LIST_SQL, [symbol, timeframe, from, to]);
    if (rows[0]?.list) readTimes(rows[0].list, times);
  }
  const found = Float64Array.from(times);
  // The inner order is what the key gives; an aggregate does not promise to keep it.
  for (let i = 1; i < found.length; i += 1) if (found[i] < found[i - 1]) return found.sort();
  return found;
}

// --- coverage ------------------------------------------------------------------------

export interface SeriesCoverage {
  symbol: string;
  timeframe: CandleTimeframe;
  count: number;
  first: number;
  last: number;
  lastImport: string | null;
  gaps: CandleGap[];
  holidays: CandleGap[];
}

// Every part is a key search: the symbols by skipping from one to the next,
// then count, first and last of each of their six possible series.
const TIMEFRAME_ROWS = CANDLE_TIMEFRAMES.map((tf, i) => `('${tf}', ${i})`).join(", ");
const seriesSql = (symbols: string): string => `WITH RECURSIVE ${symbols},
tfs(timeframe, ord) AS (VALUES ${TIMEFRAME_ROWS}),
series AS MATERIALIZED (
  SELECT s.symbol, t.timeframe, t.ord,
    (SELECT COUNT(*) FROM candles c WHERE c.symbol = s.symbol AND c.timeframe = t.timeframe) AS count
  FROM syms s, tfs t WHERE s.symbol IS NOT NULL
)
SELECT symbol, timeframe, count,
  (SELECT MIN(c.ts) FROM candles c WHERE c.symbol = series.symbol AND c.timeframe = series.timeframe) AS first,
  (SELECT MAX(c.ts) FROM candles c WHERE c.symbol = series.symbol AND c.timeframe = series.timeframe) AS last,
  (SELECT MAX(i.imported_at) FROM candle_imports i WHERE i.symbol = series.symbol AND i.timeframe = series.timeframe) AS last_import
FROM series WHERE count > 0 ORDER BY symbol, ord`;

const ONE_SYMBOL_SQL = seriesSql("syms(symbol) AS (SELECT $1)");
const ALL_SYMBOLS_SQL = seriesSql(`syms(symbol) AS (
  SELECT MIN(symbol) FROM candles
  UNION ALL
  SELECT (SELECT MIN(c.symbol) FROM candles c WHERE c.symbol > syms.symbol) FROM syms WHERE syms.symbol IS NOT NULL
)`);

interface SeriesRow {
  symbol: string;
  timeframe: string;
  count: number;
  first: number;
  last: number;
  last_import: string | null;
}

export type StoredSeries = Omit<SeriesCoverage, "gaps" | "holidays">;

/** Count, first and last candle and last import of every stored series of the symbol (null: of all). */
export async function storedSeries(symbol: string | null): Promise<StoredSeries[]> {
  const db = await getDb();
  const rows =
    symbol === null
      ? await db.select<SeriesRow[]>(ALL_SYMBOLS_SQL)
      : await db.select<SeriesRow[]>(ONE_SYMBOL_SQL, [symbol]);
  return rows
    .filter((row): row is SeriesRow & { timeframe: CandleTimeframe } => isCandleTimeframe(row.timeframe))
    .map((row) => ({
      symbol: row.symbol,
      timeframe: row.timeframe,
      count: row.count,
      first: row.first,
      last: row.last,
      lastImport: row.last_import,
    }));
}

const holesOf = (symbol: string, timeframe: CandleTimeframe) => gapsOverSeconds(symbol, timeframe, gapThreshold(timeframe));

/** One row per stored series of the symbol (null: of every symbol), ordered by symbol. */
export async function candleCoverage(symbol: string | null): Promise<SeriesCoverage[]> {
  // For one symbol the holes of each of its possible series are walked while
  // the series are counted, instead of after: a walk of a series that is not
  // stored ends at its first key search.
  const early =
    symbol === null ? null : new Map(CANDLE_TIMEFRAMES.map((timeframe) => [timeframe, holesOf(symbol, timeframe)]));
  early?.forEach((walk) => walk.catch(() => undefined));
  const series = await storedSeries(symbol);
  return Promise.all(
    series.map(async (row) => {
      const holes = await (early?.get(row.timeframe) ?? holesOf(row.symbol, row.timeframe));
      return { ...row, ...splitGaps(classifyGaps(holes, row.timeframe)) };
    }),
  );
}

// --- screenshots and candles -------------------------------------------------------------

export type UnmatchedReason = "noData" | "before" | "partial" | "after";

export interface UnmatchedScreenshot {
  id: number;
  chartTime: ChartTime;
  timeframe: string;
  symbol: string;
  reason: UnmatchedReason;
  edge: number | null;
  lag?: number;
}

export interface ScreenshotCandleMatch {
  total: number;
  matched: number;
  partial: number;
  unmatched: UnmatchedScreenshot[];
}

export interface ShotMoment {
  id: number;
  chartTime: ChartTime;
  timeframe: string;
  symbol: string;
}

/** Which screenshots (in chart-time order) the series cover. */
export function matchScreenshots(shots: readonly ShotMoment[], series: readonly SeriesCoverage[]): ScreenshotCandleMatch {
  const bySeries = new Map(series.map((row) => [`${row.symbol}|${row.timeframe}`, row]));
  const unmatched: UnmatchedScreenshot[] = [];
  for (const shot of shots) {
    const base = { id: shot.id, chartTime: shot.chartTime, timeframe: shot.timeframe, symbol: shot.symbol };
    const row = bySeries.get(`${shot.symbol}|${shot.timeframe}`);
    if (!row) {
      unmatched.push({ ...base, reason: "noData", edge: null });
      continue;
    }
    const moment = Math.floor(parseLocalIso(shot.chartTime).getTime() / 1000);
    if (moment < row.first) {
      unmatched.push({ ...base, reason: "before", edge: row.first });
      continue;
    }
    const status = coverageStatus(row.last, row.timeframe, moment);
    if (status.kind === "partial") unmatched.push({ ...base, reason: "partial", edge: row.last, lag: status.lag });
    else if (status.kind === "none") unmatched.push({ ...base, reason: "after", edge: row.last });
  }
  return {
    total: shots.length,
    matched: shots.length - unmatched.length,
    partial: unmatched.filter((entry) => entry.reason === "partial").length,
    unmatched,
  };
}

export async function screenshotCandleMatch(
  symbol: string | null,
  series: readonly SeriesCoverage[],
): Promise<ScreenshotCandleMatch> {
  const db = await getDb();
  const rows = await db.select<{ id: number; chart_time: string; timeframe: string; symbol: string }[]>(
    "SELECT id, chart_time, timeframe, symbol FROM screenshots WHERE ($1 IS NULL OR symbol = $1) ORDER BY chart_time",
    [symbol],
  );
  const shots = rows.map((row) => ({ id: row.id, chartTime: row.chart_time, timeframe: row.timeframe, symbol: row.symbol }));
  return matchScreenshots(shots, series);
}

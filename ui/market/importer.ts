// Writing candles: the import of a file's candles by upsert, and re-timing
// every stored candle when the broker zone changes.
import {
  getDb,
  settingStatement,
  TransactionWriter,
  type Statement,
  type StatementValue,
} from "../journal/db";
import type { JsonArgs } from "../shell/jsonArgs";
import { exclusively } from "./candleWork";
import { clearCandleCache, storedSeries, storedTs } from "./api";
import { candleAt, type CandleColumns } from "./mt5";
import { PageTurns } from "./pageTurns";
import type { BrokerZone } from "./zones";
import { SeriesRetiming, ZoneChangeClash, type ZoneMove } from "./zoneMoves";
import type { Candle } from "./timeframes";

const ROWS_PER_STATEMENT = 400;
// Statements per commit: one fsync per ten statements, not per statement.
const STATEMENTS_PER_COMMIT = 10;
const ROWS_PER_COMMIT = ROWS_PER_STATEMENT * STATEMENTS_PER_COMMIT;

/** The stored `ts` of a series in the closed range [first, last], ascending. */
export function existingTs(symbol: string, timeframe: string, first: number, last: number): Promise<Float64Array> {
  return storedTs(symbol, timeframe, first, last);
}

/**
 * How many of the times (ascending) are among the stored ones (ascending):
 * one walk along both, in turns so the page stays responsive.
 */
export async function countStored(times: ArrayLike<number>, stored: ArrayLike<number>): Promise<number> {
  const turns = new PageTurns();
  let count = 0;
  let k = 0;
  for (let i = 0; i < times.length; i += 1) {
    const ts = times[i];
    while (k < stored.length && stored[k] < ts) k += 1;
    if (k < stored.length && stored[k] === ts) count += 1;
    if (turns.due()) await turns.next();
  }
  return count;
}

const upsertTexts = new Map<number, string>();

/** The upsert of `rows` candles: eight placeholders per row. */
export function candleUpsertSql(rows: number): string {
  let sql = upsertTexts.get(rows);
  if (!sql) {
    const tuples = Array.from({ length: rows }, (_, row) => {
      const base = row * 8;
      return `(${Array.from({ length: 8 }, (_, k) => `$${base + k + 1}`).join(", ")})`;
    });
    sql =
      `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ${tuples.join(", ")} ` +
      "ON CONFLICT (symbol, timeframe, ts) DO UPDATE SET open = excluded.open, high = excluded.high, " +
      "low = excluded.low, close = excluded.close, tick_volume = excluded.tick_volume";
    upsertTexts.set(rows, sql);
  }
  return sql;
}

type CandleList = readonly Candle[] | CandleColumns;

const countOf = (candles: CandleList): number => candles.length;
const candleOf = (candles: CandleList, i: number): Candle =>
  Array.isArray(candles) ? (candles as readonly Candle[])[i] : candleAt(candles as CandleColumns, i);

function upsertStatement(symbol: string, timeframe: string, candles: CandleList, start: number, end: number): Statement {
  const values: StatementValue[] = new Array((end - start) * 8);
  let k = 0;
  for (let i = start; i < end; i += 1) {
    const candle = candleOf(candles, i);
    values[k++] = symbol;
    values[k++] = timeframe;
    values[k++] = candle.ts;
    values[k++] = candle.open;
    values[k++] = candle.high;
    values[k++] = candle.low;
    values[k++] = candle.close;
    values[k++] = candle.tickVolume ?? null;
  }
  return { sql: candleUpsertSql(end - start), values };
}

interface Commit {
  body: JsonArgs;
  /** Candles written once each statement of it is in, in order. */
  ends: number[];
}

function buildCommit(symbol: string, timeframe: string, candles: CandleList, start: number, lease: string): Commit {
  const total = countOf(candles);
  const end = Math.min(total, start + ROWS_PER_COMMIT);
  const writer = new TransactionWriter();
  const ends: number[] = [];
  for (let from = start; from < end; from += ROWS_PER_STATEMENT) {
    const to = Math.min(total, from + ROWS_PER_STATEMENT);
    writer.add(upsertStatement(symbol, timeframe, candles, from, to));
    ends.push(to);
  }
  // The stretch of the series it writes: the commit counts the candles new in it.
  const candleSeries = { symbol, timeframe, from: candleOf(candles, start).ts, to: candleOf(candles, end - 1).ts };
  return { body: writer.finish(lease, { candleSeries }), ends };
}

/**
 * Stores the candles (in `ts` order, ascending and one per `ts`, timed on
 * `zone`) by upsert, 400 to a statement and ten statements to a commit, then
 * records the import. Each commit is sent only once the one before it is in,
 * so a failure keeps exactly the commits before it and records no import; the
 * next commit is built while the last is written. Answers, and records, how
 * many candles were not stored before, as the commits found them: another
 * page may have stored some since the file was read. Refused while other
 * candle work runs, and from the first commit on once the saved zone is no
 * longer `zone`.
 */
export function importCandles(
  symbol: string,
  timeframe: string,
  zone: BrokerZone,
  candles: CandleList,
  fileName: string | null,
  progress: (fraction: number) => void,
): Promise<number> {
  return exclusively("import", zone, async (job) => {
    const total = countOf(candles);
    let added = 0;
    try {
      let writing: { written: Promise<number>; ends: number[] } | null = null;
      const settle = async () => {
        if (!writing) return;
        const fresh = await writing.written;
        added += fresh;
        for (const end of writing.ends) progress(Math.min(1, end / total));
      };
      for (let start = 0; start < total; start += ROWS_PER_COMMIT) {
        const next = buildCommit(symbol, timeframe, candles, start, job.lease);
        await settle();
        const written = job.addCandles(next.body);
        // Awaited once the next commit is built; until then a failure must not count as unhandled.
        written.catch(() => undefined);
        writing = { written, ends: next.ends };
      }
      await settle();
      const db = await getDb();
      await db.execute(
        "INSERT INTO candle_imports (symbol, timeframe, file_name, rows, added) VALUES ($1, $2, $3, $4, $5)",
        [symbol, timeframe, fileName, total, added],
      );
      return added;
    } finally {
      clearCandleCache();
    }
  });
}

// A zone change takes the candles that move out into a table of this
// connection's own and puts them back at their new times: no moved candle
// can meet one that has not moved yet, whatever the sign of its time, and
// the table goes with the transaction.
const MAKE_MOVED =
  "CREATE TEMP TABLE zone_moved (symbol TEXT NOT NULL, timeframe TEXT NOT NULL, ts INTEGER NOT NULL, " +
  "open REAL NOT NULL, high REAL NOT NULL, low REAL NOT NULL, close REAL NOT NULL, tick_volume INTEGER)";
const TAKE_OUT =
  "INSERT INTO temp.zone_moved (symbol, timeframe, ts, open, high, low, close, tick_volume) " +
  "SELECT symbol, timeframe, ts + $1, open, high, low, close, tick_volume FROM candles " +
  "WHERE symbol = $2 AND timeframe = $3 AND ts BETWEEN $4 AND $5";
const CLEAR_OUT = "DELETE FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts BETWEEN $3 AND $4";
const PUT_BACK =
  "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) " +
  "SELECT symbol, timeframe, ts, open, high, low, close, tick_volume FROM temp.zone_moved";
const DROP_MOVED = "DROP TABLE temp.zone_moved";

/** The statements that move one stretch of a series out of the way at its new times. */
function takeOut(symbol: string, timeframe: string, move: ZoneMove): Statement[] {
  return [
    { sql: TAKE_OUT, values: [move.delta, symbol, timeframe, move.first, move.last] },
    { sql: CLEAR_OUT, values: [symbol, timeframe, move.first, move.last] },
  ];
}

/**
 * Re-times every stored candle from one broker zone to another and saves the
 * new zone, all in one transaction: a failure changes nothing. The
 * transaction is built in short turns of the page, with its progress, and
 * sent whole. Answers how many candles moved. Refused while other candle
 * work runs, and with `ZoneChangeClash` when two candles of a series would
 * take the same time.
 */
export function convertCandleZone(from: BrokerZone, to: BrokerZone): Promise<number> {
  return exclusively("convert", from, async ({ progress, transaction, lease }) => {
    try {
      if (from === to) return 0;
      const series = await storedSeries(null);
      const total = series.reduce((sum, row) => sum + row.count, 0);
      const turns = new PageTurns();
      const writer = new TransactionWriter();
      // Each turn ends with what it wrote turned into bytes, so sending is no long turn of its own.
      const breathe = async () => {
        writer.seal();
        await turns.next();
      };
      let seen = 0;
      let moved = 0;
      for (const { symbol, timeframe, first, last } of series) {
        const times = await storedTs(symbol, timeframe, first, last);
        const retiming = new SeriesRetiming(from, to, times.length);
        for (const ts of times) {
          retiming.add(ts);
          seen += 1;
          if (turns.due()) {
            progress(Math.min(1, seen / total));
            await breathe();
          }
        }
        const clash = retiming.clash();
        if (clash !== null) throw new ZoneChangeClash(symbol, timeframe, to, clash);
        if (retiming.moved > 0 && moved === 0) writer.add({ sql: MAKE_MOVED });
        for (const move of retiming.moves) for (const statement of takeOut(symbol, timeframe, move)) writer.add(statement);
        moved += retiming.moved;
      }
      if (moved > 0) {
        writer.add({ sql: PUT_BACK });
        writer.add({ sql: DROP_MOVED });
      }
      writer.add(settingStatement("broker_timezone", to));
      const body = writer.finish(lease);
      progress(null);
      await turns.next();
      // Refused when the candles changed since they were read here, or the zone since the start.
      await transaction(body);
      return moved;
    } finally {
      clearCandleCache();
    }
  });
}

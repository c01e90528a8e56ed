// Writing candles: the import of a file's candles by upsert, and re-timing
// every stored candle when the broker zone changes.
import { dbTransaction, getDb, settingStatement, type Statement, type StatementValue } from "../journal/db";
import { clearCandleCache, storedSeries, storedTs } from "./api";
import { candleAt, yieldToPage, type CandleColumns } from "./mt5";
import { brokerTimeToUtc, utcToBrokerTime, type BrokerZone } from "./zones";
import type { Candle } from "./timeframes";

const ROWS_PER_STATEMENT = 400;
// Statements per commit: one fsync per ten statements, not per statement.
const STATEMENTS_PER_COMMIT = 10;

/** The stored `ts` of a series in the closed range [first, last]. */
export function existingTs(symbol: string, timeframe: string, first: number, last: number): Promise<Set<number>> {
  return storedTs(symbol, timeframe, first, last);
}

const COUNT_IN_TURN = 200_000;

/** How many of the times are stored, counted in turns so the page stays responsive. */
export async function countStored(times: ArrayLike<number>, stored: ReadonlySet<number>): Promise<number> {
  let count = 0;
  for (let start = 0; start < times.length; start += COUNT_IN_TURN) {
    const end = Math.min(times.length, start + COUNT_IN_TURN);
    for (let i = start; i < end; i += 1) if (stored.has(times[i])) count += 1;
    if (end < times.length) await yieldToPage();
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

// Commits in flight at once: the next one is built and sent while the
// journal writes the last, so the page and the disk work side by side.
const COMMITS_IN_FLIGHT = 2;

/**
 * Stores the candles (in `ts` order) by upsert, 400 to a statement and ten
 * statements to a commit, then records the import. A failure keeps the commits
 * sent before it was known and records no import; it settles every commit in
 * flight before it is passed on.
 */
export async function importCandles(
  symbol: string,
  timeframe: string,
  candles: CandleList,
  added: number,
  fileName: string | null,
  progress: (fraction: number) => void,
): Promise<void> {
  const total = countOf(candles);
  const perCommit = ROWS_PER_STATEMENT * STATEMENTS_PER_COMMIT;
  const inFlight: { written: Promise<unknown>; ends: number[] }[] = [];
  // Progress in commit order, whichever commit the journal finishes first.
  const settleOldest = async () => {
    const { written, ends } = inFlight.shift()!;
    await written;
    for (const end of ends) progress(Math.min(1, end / total));
  };
  try {
    for (let start = 0; start < total; start += perCommit) {
      const statements: Statement[] = [];
      const ends: number[] = [];
      for (let from = start; from < Math.min(total, start + perCommit); from += ROWS_PER_STATEMENT) {
        const to = Math.min(total, from + ROWS_PER_STATEMENT);
        statements.push(upsertStatement(symbol, timeframe, candles, from, to));
        ends.push(to);
      }
      const written = dbTransaction(statements);
      // Awaited in turn below; until then a failure must not count as unhandled.
      written.catch(() => undefined);
      inFlight.push({ written, ends });
      if (inFlight.length >= COMMITS_IN_FLIGHT) await settleOldest();
    }
    while (inFlight.length > 0) await settleOldest();
    const db = await getDb();
    await db.execute(
      "INSERT INTO candle_imports (symbol, timeframe, file_name, rows, added) VALUES ($1, $2, $3, $4, $5)",
      [symbol, timeframe, fileName, total, added],
    );
  } catch (failure) {
    // Nothing is reported while a commit is still on its way.
    await Promise.allSettled(inFlight.map((commit) => commit.written));
    throw failure;
  } finally {
    clearCandleCache();
  }
}

const MOVE_IN_TURN = 100_000;
const UNPARK = "UPDATE candles SET ts = -ts WHERE ts < 0";

/**
 * Re-times every stored candle from one broker zone to another and saves the
 * new zone, all in one transaction: a failure changes nothing. Answers how
 * many candles moved.
 */
export async function convertCandleZone(from: BrokerZone, to: BrokerZone): Promise<number> {
  try {
    const db = await getDb();
    // Completes a conversion of an earlier version that stopped half-way.
    await db.execute(UNPARK);
    if (from === to) return 0;
    const statements: Statement[] = [];
    let moved = 0;
    for (const series of await storedSeries(null)) {
      const stored = await storedTs(series.symbol, series.timeframe, series.first, series.last);
      const byDelta = new Map<number, number[]>();
      let done = 0;
      for (const ts of stored) {
        const delta = brokerTimeToUtc(to, utcToBrokerTime(from, ts)) - ts;
        if (delta !== 0) {
          let list = byDelta.get(delta);
          if (!list) byDelta.set(delta, (list = []));
          list.push(ts);
        }
        if (++done % MOVE_IN_TURN === 0) await yieldToPage();
      }
      for (const [delta, list] of byDelta) {
        moved += list.length;
        for (let i = 0; i < list.length; i += ROWS_PER_STATEMENT) {
          const batch = list.slice(i, i + ROWS_PER_STATEMENT);
          const slots = batch.map((_, k) => `$${k + 4}`).join(", ");
          // Parked at the negative of its new time: it can neither collide
          // with a row that has not moved yet nor match a later statement.
          statements.push({
            sql: `UPDATE candles SET ts = -(ts + $1) WHERE symbol = $2 AND timeframe = $3 AND ts IN (${slots})`,
            values: [delta, series.symbol, series.timeframe, ...batch],
          });
        }
      }
    }
    statements.push({ sql: UNPARK }, settingStatement("broker_timezone", to));
    await dbTransaction(statements);
    return moved;
  } finally {
    clearCandleCache();
  }
}

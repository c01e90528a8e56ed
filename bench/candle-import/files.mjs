// The candle benchmarks' inputs: seeded MT5 exports as a terminal writes them,
// the same bars as rows made from the generator's own values (to check what
// the floor read from the export), and the floor itself.
import { execFileSync } from "node:child_process";
import { closeSync, openSync, writeSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { barTimes, mt5Rows } from "../../e2e/support/mt5-files.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const floorBinary = path.join(root, "build", "bench", "fq_bench_candle_floor");

const HOUR = 3_600_000;
const nyFormat = new Intl.DateTimeFormat("en-US", {
  timeZone: "America/New_York",
  hourCycle: "h23",
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
});
const offsets = new Map();
function nyOffset(ms) {
  const hour = Math.floor(ms / HOUR);
  let offset = offsets.get(hour);
  if (offset === undefined) {
    const [, mo, d, y, h, mi] = /^(\d+)\/(\d+)\/(\d+), (\d+):(\d+)$/.exec(nyFormat.format(hour * HOUR)).map(Number);
    offset = (Date.UTC(y, mo - 1, d, h, mi) - hour * HOUR) / 60_000;
    offsets.set(hour, offset);
  }
  return offset;
}
/** UTC seconds of a broker wall clock on New York time plus 7 hours. */
function usBrokerToUtc(wall) {
  const ny = wall - 7 * HOUR;
  const guess = ny - nyOffset(ny) * 60_000;
  return Math.round((ny - nyOffset(guess) * 60_000) / 1000);
}

/** Writes the MT5 export and the floor's rows (six doubles each) of the same bars into `folder`. */
export function writeExport(folder, name, options) {
  const csv = path.join(folder, name);
  const bin = path.join(folder, `${name}.bin`);
  const out = openSync(csv, "w");
  const rowsOut = openSync(bin, "w");
  writeSync(out, Buffer.from("\uFEFF<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n", "utf16le"));
  let lines = [];
  let values = [];
  let count = 0;
  const times = barTimes(options);
  const flush = () => {
    writeSync(out, Buffer.from(lines.join(""), "utf16le"));
    writeSync(rowsOut, Buffer.from(Float64Array.from(values).buffer));
    lines = [];
    values = [];
  };
  for (const row of mt5Rows(options)) {
    const wall = times.next().value;
    const cells = row.split("\t");
    values.push(usBrokerToUtc(wall), +cells[2], +cells[3], +cells[4], +cells[5], +cells[6]);
    lines.push(row, "\r\n");
    count += 1;
    if (lines.length >= 100_000) flush();
  }
  flush();
  closeSync(out);
  closeSync(rowsOut);
  return { csv, bin, count };
}

/**
 * The floor reading, parsing and storing the export `csv`: milliseconds in all
 * and those spent reading and parsing, statements run, rows skipped, and, with
 * `expect` (the rows of writeExport's `bin`), whether it read the generator's values.
 */
export function floor(db, csv, symbol, timeframe, { schema = false, expect = null } = {}) {
  const args = [db, csv, symbol, timeframe, ...(schema ? ["--schema"] : []), ...(expect ? ["--expect", expect] : [])];
  const [ms, parseMs, statements, skipped, same] = execFileSync(floorBinary, args, { encoding: "utf8" }).trim().split(" ");
  if (same === "different") throw new Error(`the floor read other values from ${csv} than the generator wrote`);
  return { ms: Number(ms), parseMs: Number(parseMs), statements: Number(statements), skipped: Number(skipped) };
}


// Reading MetaTrader 5 "Export Bars" files: the text encoding, the header,
// one bar per line. Big files are read in slices so the page stays responsive.
import { knownPair, normalizeSymbol } from "../shell/pairs/catalogue";
import { brokerTimeToUtc, type BrokerZone } from "./zones";
import { dayFromUnits, isBlankUnit, isTrimSpace, plainDecimal, timeFromUnits, unitsText, type Units } from "./mt5Cells";
import { PageTurns } from "./pageTurns";
import { CANDLE_TIMEFRAMES, TIMEFRAME_SECONDS, type Candle, type CandleTimeframe } from "./timeframes";

/** One row as the file has it; `date` and `time` keep the file's text. */
export interface Mt5Bar {
  date: string;
  time: string;
  open: number;
  high: number;
  low: number;
  close: number;
  tickVolume: number | null;
}

export type Mt5ParseError = "empty" | "header" | "rows";

// --- text encoding ---------------------------------------------------------------------

type Encoding = "utf-16be" | "utf-16le" | "utf-8";

function encodingOf(head: Uint8Array): Encoding {
  if (head[0] === 0xfe && head[1] === 0xff) return "utf-16be";
  if (head[0] === 0xff && head[1] === 0xfe) return "utf-16le";
  // MT5 writes UTF-16LE; without a mark its ASCII text has every second byte zero.
  if (head.length > 3 && head[1] === 0 && head[3] === 0) return "utf-16le";
  return "utf-8";
}

// The decoders drop a leading byte-order mark themselves.
const decoderFor = (encoding: Encoding): TextDecoder => new TextDecoder(encoding);

export function decodeCsvBytes(bytes: Uint8Array): string {
  return decoderFor(encodingOf(bytes)).decode(bytes);
}

export async function readCsvText(file: Blob): Promise<string> {
  return decodeCsvBytes(new Uint8Array(await file.arrayBuffer()));
}

// --- one line at a time -------------------------------------------------------------------

const DATE_CELL = /^(\d{4})[.\-/](\d{2})[.\-/](\d{2})$/;
const TIME_CELL = /^(\d{1,2})(?::(\d{1,2}))?(?::(\d{1,2}))?$/;
const NUMBER_CELL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

function numberOf(cell: string | undefined): number | null {
  if (cell === undefined || !NUMBER_CELL.test(cell)) return null;
  const n = Number(cell);
  return Number.isFinite(n) ? n : null;
}

/** UTC ms of a calendar time of any year: `Date.UTC` takes the years 0 to 99 for 1900 to 1999. */
function utcCalendarMs(year: number, monthIndex: number, day: number, hour = 0, minute = 0): number {
  if (year >= 100) return Date.UTC(year, monthIndex, day, hour, minute);
  const date = new Date(0);
  date.setUTCFullYear(year, monthIndex, day);
  date.setUTCHours(hour, minute);
  return date.getTime();
}

/** Midnight (UTC ms) of a real calendar date, else null. */
function dayFromParts(year: number, month: number, day: number): number | null {
  if (month < 1 || month > 12 || day < 1) return null;
  const ms = utcCalendarMs(year, month - 1, day);
  // 2024.02.30 would roll over into March.
  return new Date(ms).getUTCDate() === day ? ms : null;
}

/** Midnight (UTC ms) of a real calendar date written year, month, day; else null. */
function dayOf(date: string): number | null {
  const d = DATE_CELL.exec(date);
  return d ? dayFromParts(Number(d[1]), Number(d[2]), Number(d[3])) : null;
}

/** Milliseconds since midnight of a real time of day, else null. */
function timeOf(time: string): number | null {
  const t = TIME_CELL.exec(time === "" ? "00:00" : time);
  if (!t) return null;
  const [hour, minute, second] = [Number(t[1]), Number(t[2] ?? 0), Number(t[3] ?? 0)];
  if (hour > 23 || minute > 59 || second > 59) return null;
  return (hour * 60 + minute) * 60_000;
}

// A file repeats its dates row after row and its times day after day.
class WallClockReader {
  private lastDate = "";
  private lastDay: number | null = null;
  private readonly times = new Map<string, number | null>();

  /** Broker wall-clock milliseconds of a real calendar date and time, else null. */
  read(date: string, time: string): number | null {
    if (date !== this.lastDate) {
      this.lastDate = date;
      this.lastDay = dayOf(date);
    }
    if (this.lastDay === null) return null;
    let ms = this.times.get(time);
    if (ms === undefined) {
      ms = timeOf(time);
      if (this.times.size < 4096) this.times.set(time, ms);
    }
    return ms === null ? null : this.lastDay + ms;
  }
}

/** Broker wall-clock milliseconds of a bar (its date and time read as if UTC). */
export function barTimeMs(bar: Pick<Mt5Bar, "date" | "time">): number {
  const [year, month, day] = bar.date.split(/[.\-/]/).map((part) => Number(part) || 0);
  const [hour = 0, minute = 0] = bar.time.split(":").map((part) => Number(part) || 0);
  return utcCalendarMs(year, month - 1, day, hour, minute);
}

interface BarSink {
  bar(date: string, time: string, wallMs: number, open: number, high: number, low: number, close: number, tickVolume: number | null): void;
  /** A bar whose date and time are the units [dateStart, dateEnd) and [timeStart, timeEnd) (timeEnd < 0: midnight). */
  unitBar(
    units: Units,
    dateStart: number,
    dateEnd: number,
    timeStart: number,
    timeEnd: number,
    wallMs: number,
    open: number,
    high: number,
    low: number,
    close: number,
    tickVolume: number | null,
  ): void;
}

/** The date and time texts of a bar given by its units. */
function unitBarTexts(units: Units, dateStart: number, dateEnd: number, timeStart: number, timeEnd: number): [string, string] {
  const time = timeEnd < 0 || timeEnd === timeStart ? "00:00" : unitsText(units, timeStart, timeEnd);
  return [unitsText(units, dateStart, dateEnd), time];
}

const NOT_BLANK = /\S/;

const isSpace = (code: number): boolean => code <= 32 || code === 0xa0 || code === 0xfeff;

/** The trimmed text of cell `index`, "" when the line has no such cell. */
function cellText(text: string, bounds: Int32Array, index: number): string {
  if (index >= bounds.length / 2 || bounds[2 * index] < 0) return "";
  let start = bounds[2 * index];
  let end = bounds[2 * index + 1];
  while (start < end && isSpace(text.charCodeAt(start))) start += 1;
  while (end > start && isSpace(text.charCodeAt(end - 1))) end -= 1;
  return text.slice(start, end);
}

const POWERS_OF_TEN = Array.from({ length: 16 }, (_, i) => 10 ** i);

/**
 * The decimal number of cell `index`, else null. Plain decimals of up to 15
 * digits are read straight from the text (an integer over a power of ten is
 * exactly what Number() gives); anything else goes through Number().
 */
function cellNumber(text: string, bounds: Int32Array, index: number): number | null {
  if (index >= bounds.length / 2 || bounds[2 * index] < 0) return null;
  const start = bounds[2 * index];
  const end = bounds[2 * index + 1];
  let i = start;
  let negative = false;
  const first = text.charCodeAt(i);
  if (first === 45 || first === 43) {
    negative = first === 45;
    i += 1;
  }
  let digits = 0;
  let scale = -1;
  let value = 0;
  for (; i < end; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 48 && code <= 57) {
      value = value * 10 + (code - 48);
      digits += 1;
      if (scale >= 0) scale += 1;
    } else if (code === 46 && scale < 0) {
      scale = 0;
    } else {
      break;
    }
  }
  if (i === end && digits > 0 && digits <= 15) {
    const n = scale > 0 ? value / POWERS_OF_TEN[scale] : value;
    return negative ? -n : n;
  }
  return numberOf(cellText(text, bounds, index));
}

class Mt5LineParser {
  private separator = "";
  private columns: Record<"date" | "time" | "open" | "high" | "low" | "close" | "tickvol", number> | null = null;
  private sawLine = false;
  private readonly clock = new WallClockReader();
  kept = 0;
  skipped = 0;

  constructor(private readonly sink: BarSink) {}

  line(raw: string): void {
    const text = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (!NOT_BLANK.test(text)) return;
    if (!this.sawLine) {
      this.sawLine = true;
      this.header(text);
      return;
    }
    const columns = this.columns!;
    const cells = this.cellsOf(text);
    const date = cellText(text, cells, columns.date);
    const time = columns.time < 0 ? "00:00" : cellText(text, cells, columns.time);
    const open = cellNumber(text, cells, columns.open);
    const high = cellNumber(text, cells, columns.high);
    const low = cellNumber(text, cells, columns.low);
    const close = cellNumber(text, cells, columns.close);
    const wallMs = this.clock.read(date, time);
    if (wallMs === null || open === null || high === null || low === null || close === null) {
      this.skipped += 1;
      return;
    }
    const tickVolume = columns.tickvol < 0 ? null : cellNumber(text, cells, columns.tickvol);
    this.kept += 1;
    this.sink.bar(date, time === "" ? "00:00" : time, wallMs, open, high, low, close, tickVolume);
  }

  // Start and end of each cell up to the last column read, reused line after line.
  private readonly bounds = new Int32Array(2 * 64);

  /** The same as `line`, for the line held by units [start, end) without its "\n". */
  unitLine(units: Units, start: number, end: number): void {
    if (end > start && units[end - 1] === 13) end -= 1;
    let first = start;
    while (first < end && isBlankUnit(units[first])) first += 1;
    if (first === end) return;
    if (!this.sawLine) {
      this.sawLine = true;
      this.header(unitsText(units, start, end));
      return;
    }
    const columns = this.columns!;
    const bounds = this.unitCells(units, start, end);
    const open = this.unitNumber(units, columns.open);
    const high = this.unitNumber(units, columns.high);
    const low = this.unitNumber(units, columns.low);
    const close = this.unitNumber(units, columns.close);
    this.trim(units, bounds, columns.date);
    const dateStart = this.trimStart;
    const dateEnd = this.trimEnd;
    const day = this.unitDay(units, dateStart, dateEnd);
    let timeStart = 0;
    let timeEnd = -1;
    let timeMs: number | null = 0;
    if (columns.time >= 0) {
      this.trim(units, bounds, columns.time);
      timeStart = this.trimStart;
      timeEnd = this.trimEnd;
      timeMs = timeFromUnits(units, timeStart, timeEnd);
    }
    if (day === null || timeMs === null || open === null || high === null || low === null || close === null) {
      this.skipped += 1;
      return;
    }
    const tickVolume = columns.tickvol < 0 ? null : this.unitNumber(units, columns.tickvol);
    this.kept += 1;
    this.sink.unitBar(units, dateStart, dateEnd, timeStart, timeEnd, day + timeMs, open, high, low, close, tickVolume);
  }

  private unitCells(units: Units, start: number, end: number): Int32Array {
    const bounds = this.bounds;
    const separator = this.separator.charCodeAt(0);
    const wanted = Math.min(this.lastColumn + 1, 64);
    let from = start;
    for (let cell = 0; cell < wanted; cell += 1) {
      if (from > end) {
        bounds[2 * cell] = -1;
        continue;
      }
      let to = from;
      while (to < end && units[to] !== separator) to += 1;
      bounds[2 * cell] = from;
      bounds[2 * cell + 1] = to;
      from = to + 1;
    }
    return bounds;
  }

  private unitNumber(units: Units, index: number): number | null {
    const bounds = this.bounds;
    if (index >= bounds.length / 2 || bounds[2 * index] < 0) return null;
    const fast = plainDecimal(units, bounds[2 * index], bounds[2 * index + 1]);
    if (fast !== undefined) return fast;
    this.trim(units, bounds, index);
    return numberOf(unitsText(units, this.trimStart, this.trimEnd));
  }

  // The bounds of the last cell trimmed, kept in fields: this runs several times a row.
  private trimStart = 0;
  private trimEnd = 0;

  /** Cell `index` without the white space around it; an empty range when the line has no such cell. */
  private trim(units: Units, bounds: Int32Array, index: number): void {
    let start = 0;
    let end = 0;
    if (index < bounds.length / 2 && bounds[2 * index] >= 0) {
      start = bounds[2 * index];
      end = bounds[2 * index + 1];
      while (start < end && isTrimSpace(units[start])) start += 1;
      while (end > start && isTrimSpace(units[end - 1])) end -= 1;
    }
    this.trimStart = start;
    this.trimEnd = end;
  }

  // A file repeats its dates row after row: the last one is kept to compare with.
  private readonly lastDate = new Uint16Array(10);
  private lastDateLength = -1;
  private lastDay: number | null = null;

  private unitDay(units: Units, start: number, end: number): number | null {
    const length = end - start;
    let same = length === this.lastDateLength;
    for (let i = 0; same && i < length; i += 1) same = units[start + i] === this.lastDate[i];
    if (same) return this.lastDay;
    this.lastDay = dayFromUnits(units, start, end, dayFromParts);
    this.lastDateLength = length <= 10 ? length : -1;
    if (length <= 10) this.lastDate.set(units.subarray(start, end));
    return this.lastDay;
  }

  private cellsOf(text: string): Int32Array {
    const bounds = this.bounds;
    const separator = this.separator.charCodeAt(0);
    const wanted = Math.min(this.lastColumn + 1, 64);
    let start = 0;
    for (let cell = 0; cell < wanted; cell += 1) {
      if (start > text.length) {
        bounds[2 * cell] = -1;
        continue;
      }
      let end = text.indexOf(String.fromCharCode(separator), start);
      if (end < 0) end = text.length;
      bounds[2 * cell] = start;
      bounds[2 * cell + 1] = end;
      start = end + 1;
    }
    return bounds;
  }

  private lastColumn = 0;

  private header(text: string): void {
    this.separator = text.includes("\t") ? "\t" : text.includes(";") ? ";" : ",";
    const names = text.split(this.separator).map((cell) => cell.trim().replace(/[<>]/g, "").toUpperCase());
    const find = (name: string) => names.indexOf(name);
    const columns = {
      date: find("DATE"),
      time: find("TIME"),
      open: find("OPEN"),
      high: find("HIGH"),
      low: find("LOW"),
      close: find("CLOSE"),
      tickvol: find("TICKVOL"),
    };
    if ([columns.date, columns.open, columns.high, columns.low, columns.close].some((index) => index < 0)) {
      throw new Error("header" satisfies Mt5ParseError);
    }
    this.columns = columns;
    this.lastColumn = Math.max(...Object.values(columns));
  }

  finish(): void {
    if (!this.sawLine) throw new Error("empty" satisfies Mt5ParseError);
    if (this.kept === 0) throw new Error("rows" satisfies Mt5ParseError);
  }
}

function eachLine(text: string, onLine: (line: string) => void): number {
  let start = 0;
  for (let end = text.indexOf("\n"); end >= 0; end = text.indexOf("\n", start)) {
    onLine(text.slice(start, end));
    start = end + 1;
  }
  return start;
}

/** Bars in file order and the number of rows skipped. Fails with "empty", "header" or "rows". */
export function parseMt5Csv(text: string): { bars: Mt5Bar[]; skipped: number } {
  const bars: Mt5Bar[] = [];
  const bar: BarSink["bar"] = (date, time, _wall, open, high, low, close, tickVolume) =>
    bars.push({ date, time, open, high, low, close, tickVolume });
  const parser = new Mt5LineParser({
    bar,
    unitBar: (units, dateStart, dateEnd, timeStart, timeEnd, wall, ...prices) =>
      bar(...unitBarTexts(units, dateStart, dateEnd, timeStart, timeEnd), wall, ...prices),
  });
  const body = text.startsWith("\uFEFF") ? text.slice(1) : text;
  const rest = eachLine(body, (line) => parser.line(line));
  parser.line(body.slice(rest));
  parser.finish();
  return { bars, skipped: parser.skipped };
}

// --- big files: columns instead of objects ----------------------------------------------------

/** A parsed file held as columns; `wall` is broker wall-clock ms, a NaN volume is none. */
export interface Mt5File {
  count: number;
  skipped: number;
  wall: Float64Array;
  open: Float64Array;
  high: Float64Array;
  low: Float64Array;
  close: Float64Array;
  tickVolume: Float64Array;
  /** The last rows as written in the file (at most four). */
  tail: Mt5Bar[];
}

/** Candles as columns, ascending and one per `ts`; a NaN volume is none. */
export interface CandleColumns {
  length: number;
  ts: Float64Array;
  open: Float64Array;
  high: Float64Array;
  low: Float64Array;
  close: Float64Array;
  tickVolume: Float64Array;
}

const TAIL_ROWS = 4;

class ColumnSink implements BarSink {
  private size = 0;
  private capacity = 1024;
  private columns: Float64Array[] = Array.from({ length: 6 }, () => new Float64Array(this.capacity));
  // The last rows' date and time: texts, or the units they stand in (four starts and ends a row).
  private readonly tailText: ([string, string] | null)[] = [];
  private readonly tailUnits: (Units | null)[] = [];
  private readonly tailBounds = new Int32Array(4 * TAIL_ROWS);

  get rows(): number {
    return this.size;
  }

  /** Room for `rows` bars in all, so that a large file is not copied over again as it grows. */
  reserve(rows: number): void {
    if (rows <= this.capacity) return;
    for (let k = 0; k < this.columns.length; k += 1) this.columns[k] = this.grown(k, rows);
    this.capacity = rows;
  }

  /**
   * The same, a column to a turn of the page: in the window's web view making
   * the six columns of a 20-year file held the page for a third of a second.
   */
  async reserveInTurns(rows: number, turns: PageTurns): Promise<void> {
    if (rows <= this.capacity) return;
    for (let k = 0; k < this.columns.length; k += 1) {
      if (turns.over()) await turns.next();
      this.columns[k] = this.grown(k, rows);
    }
    this.capacity = rows;
  }

  private grown(column: number, rows: number): Float64Array {
    const grown = new Float64Array(rows);
    grown.set(this.columns[column].subarray(0, this.size));
    return grown;
  }

  private push(wallMs: number, open: number, high: number, low: number, close: number, tickVolume: number | null): number {
    if (this.size === this.capacity) this.reserve(this.capacity * 2);
    const i = this.size++;
    // Indexed, not destructured: this runs once a row.
    const columns = this.columns;
    columns[0][i] = wallMs;
    columns[1][i] = open;
    columns[2][i] = high;
    columns[3][i] = low;
    columns[4][i] = close;
    columns[5][i] = tickVolume ?? Number.NaN;
    return i % TAIL_ROWS;
  }

  bar(date: string, time: string, wallMs: number, open: number, high: number, low: number, close: number, tickVolume: number | null): void {
    const slot = this.push(wallMs, open, high, low, close, tickVolume);
    this.tailText[slot] = [date, time];
    this.tailUnits[slot] = null;
  }

  unitBar(
    units: Units,
    dateStart: number,
    dateEnd: number,
    timeStart: number,
    timeEnd: number,
    wallMs: number,
    open: number,
    high: number,
    low: number,
    close: number,
    tickVolume: number | null,
  ): void {
    const slot = this.push(wallMs, open, high, low, close, tickVolume);
    this.tailText[slot] = null;
    this.tailUnits[slot] = units;
    const bounds = this.tailBounds;
    bounds[4 * slot] = dateStart;
    bounds[4 * slot + 1] = dateEnd;
    bounds[4 * slot + 2] = timeStart;
    bounds[4 * slot + 3] = timeEnd;
  }

  private tailTexts(slot: number): [string, string] {
    const units = this.tailUnits[slot];
    if (!units) return this.tailText[slot]!;
    const b = this.tailBounds;
    return unitBarTexts(units, b[4 * slot], b[4 * slot + 1], b[4 * slot + 2], b[4 * slot + 3]);
  }

  result(skipped: number): Mt5File {
    // Views, not copies: copying a 20-year file's columns held the page for a quarter of a second.
    const [wall, open, high, low, close, tickVolume] = this.columns.map((column) => column.subarray(0, this.size));
    const tail: Mt5Bar[] = [];
    for (let i = Math.max(0, this.size - TAIL_ROWS); i < this.size; i += 1) {
      const [date, time] = this.tailTexts(i % TAIL_ROWS);
      const volume = tickVolume[i];
      tail.push({ date, time, open: open[i], high: high[i], low: low[i], close: close[i], tickVolume: Number.isNaN(volume) ? null : volume });
    }
    return { count: this.size, skipped, wall, open, high, low, close, tickVolume, tail };
  }
}

const SLICE_BYTES = 2 << 20;

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

function allAscii(bytes: Uint8Array): boolean {
  for (let i = 0; i < bytes.length; i += 1) if (bytes[i] > 0x7f) return false;
  return true;
}

function joined<T extends Units>(a: T, b: T): T {
  const out = new (a.constructor as new (length: number) => T)(a.length + b.length);
  out.set(a);
  out.set(b, a.length);
  return out;
}

/**
 * Feeds the slices of one file to the parser in order, with the fewest
 * copies: UTF-16LE (what MT5 writes) and UTF-8 that is all ASCII are parsed
 * from their code units as they lie in the slice; other text is decoded and
 * parsed line by line, a UTF-8 file from its first other byte on.
 */
class SliceFeeder {
  private readonly decoder: TextDecoder;
  private mode: "utf-16" | "ascii" | "text";
  private first = true;
  // The start of a line that a slice's end cut off.
  private carryUnits: Units | null = null;
  private carryText = "";
  // The first byte of a UTF-16 unit that a slice's end cut in two.
  private oddByte = -1;

  constructor(
    encoding: Encoding,
    private readonly parser: Mt5LineParser,
  ) {
    this.decoder = decoderFor(encoding);
    this.mode = encoding === "utf-16le" && LITTLE_ENDIAN ? "utf-16" : encoding === "utf-8" ? "ascii" : "text";
  }

  feed(bytes: Uint8Array): void {
    if (this.mode === "ascii" && !allAscii(bytes)) this.toText();
    if (this.mode === "text") {
      this.feedText(this.decoder.decode(bytes, { stream: true }));
      return;
    }
    const units = this.mode === "utf-16" ? this.utf16Units(bytes) : bytes;
    // The byte-order mark is no part of the text.
    const start = this.first && this.mode === "utf-16" && units[0] === 0xfeff ? 1 : 0;
    this.first = false;
    this.feedUnits(units, start);
  }

  finish(): void {
    if (this.mode === "text") {
      this.parser.line(this.carryText + this.decoder.decode());
      return;
    }
    let rest: Units = this.carryUnits ?? new Uint8Array(0);
    // A last unit cut short reads as U+FFFD, as the decoder has it.
    if (this.oddByte >= 0) rest = joined(Uint16Array.from(rest), Uint16Array.of(0xfffd));
    this.parser.unitLine(rest, 0, rest.length);
  }

  private utf16Units(bytes: Uint8Array): Uint16Array {
    let whole = bytes;
    if (this.oddByte >= 0) {
      whole = new Uint8Array(bytes.length + 1);
      whole[0] = this.oddByte;
      whole.set(bytes, 1);
      this.oddByte = -1;
    }
    const even = whole.length & ~1;
    if (even < whole.length) this.oddByte = whole[even];
    if (whole.byteOffset % 2 !== 0) whole = whole.slice();
    return new Uint16Array(whole.buffer, whole.byteOffset, even / 2);
  }

  private feedUnits(units: Units, start: number): void {
    let from = start;
    let end = units.indexOf(10, from);
    if (this.carryUnits) {
      if (end < 0) {
        this.carryUnits = joined(this.carryUnits, units.subarray(from));
        return;
      }
      const line = joined(this.carryUnits, units.subarray(from, end));
      this.carryUnits = null;
      this.parser.unitLine(line, 0, line.length);
      from = end + 1;
      end = units.indexOf(10, from);
    }
    for (; end >= 0; end = units.indexOf(10, from)) {
      this.parser.unitLine(units, from, end);
      from = end + 1;
    }
    if (from < units.length) this.carryUnits = units.slice(from);
  }

  private feedText(text: string): void {
    const whole = this.carryText + text;
    this.carryText = whole.slice(eachLine(whole, (line) => this.parser.line(line)));
  }

  private toText(): void {
    this.mode = "text";
    if (this.carryUnits) this.carryText = unitsText(this.carryUnits, 0, this.carryUnits.length);
    this.carryUnits = null;
  }
}

/** Reads and parses a file slice by slice, letting the page breathe in between. */
export async function readMt5File(file: Blob, sliceBytes = SLICE_BYTES): Promise<Mt5File> {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  const sink = new ColumnSink();
  const parser = new Mt5LineParser(sink);
  const feeder = new SliceFeeder(encodingOf(head), parser);
  const turns = new PageTurns();
  const read = (offset: number) => file.slice(offset, offset + sliceBytes).arrayBuffer();
  let next = read(0);
  let reserved = false;
  for (let offset = 0; offset < file.size; offset += sliceBytes) {
    const bytes = new Uint8Array(await next);
    // The next slice is read while this one is parsed.
    if (offset + sliceBytes < file.size) next = read(offset + sliceBytes);
    feeder.feed(bytes);
    // Doubling the columns of a 20-year file copied a million rows in one
    // turn: size them once from the rows the first slice held, with room to spare.
    if (!reserved && sink.rows > 0) {
      reserved = true;
      const rows = Math.ceil((sink.rows * file.size * 1.1) / Math.min(file.size, offset + bytes.length)) + 1024;
      await sink.reserveInTurns(rows, turns);
    }
    if (turns.over()) await turns.next();
  }
  feeder.finish();
  parser.finish();
  return sink.result(parser.skipped);
}

// --- from bars to candles ---------------------------------------------------------------------------

/** Row order by time; of rows with the same time only the last one (in file order) stays. */
function timeOrder(ts: Float64Array): Uint32Array {
  const count = ts.length;
  let order = Uint32Array.from({ length: count }, (_, i) => i);
  let ascending = true;
  for (let i = 1; i < count && ascending; i += 1) ascending = ts[i] >= ts[i - 1];
  // Sorting by (time, row) keeps equal times in file order.
  if (!ascending) order = order.sort((a, b) => ts[a] - ts[b] || a - b);
  const kept: number[] = [];
  for (let k = 0; k < count; k += 1) {
    if (k + 1 < count && ts[order[k + 1]] === ts[order[k]]) continue;
    kept.push(order[k]);
  }
  return Uint32Array.from(kept);
}

export function barsToCandles(bars: readonly Mt5Bar[], zone: BrokerZone): Candle[] {
  const ts = Float64Array.from(bars, (bar) => brokerTimeToUtc(zone, barTimeMs(bar)));
  return Array.from(timeOrder(ts), (i) => {
    const bar = bars[i];
    return { ts: ts[i], open: bar.open, high: bar.high, low: bar.low, close: bar.close, tickVolume: bar.tickVolume };
  });
}

/** The candles of a file read by `readMt5File`, under a zone; converted in turns. */
export async function fileToCandles(file: Mt5File, zone: BrokerZone): Promise<CandleColumns> {
  const turns = new PageTurns();
  const ts = new Float64Array(file.count);
  for (let i = 0; i < file.count; i += 1) {
    ts[i] = brokerTimeToUtc(zone, file.wall[i]);
    if (turns.due()) await turns.next();
  }
  let strictly = true;
  for (let i = 1; i < file.count && strictly; i += 1) strictly = ts[i] > ts[i - 1];
  if (strictly) {
    // The usual export: already in order, no repeated time.
    const { open, high, low, close, tickVolume } = file;
    return { length: file.count, ts, open, high, low, close, tickVolume };
  }
  const order = timeOrder(ts);
  const pick = (column: Float64Array) => Float64Array.from(order, (i) => column[i]);
  return {
    length: order.length,
    ts: pick(ts),
    open: pick(file.open),
    high: pick(file.high),
    low: pick(file.low),
    close: pick(file.close),
    tickVolume: pick(file.tickVolume),
  };
}

/** One candle of the columns as a record. */
export function candleAt(columns: CandleColumns, i: number): Candle {
  const volume = columns.tickVolume[i];
  return {
    ts: columns.ts[i],
    open: columns.open[i],
    high: columns.high[i],
    low: columns.low[i],
    close: columns.close[i],
    tickVolume: Number.isNaN(volume) ? null : volume,
  };
}

// --- hints -----------------------------------------------------------------------------------------------

export function fileNameHints(name: string): { symbol: string | null; timeframe: CandleTimeframe | null } {
  const base = name.replace(/\.(csv|txt|tsv)$/i, "");
  const parts = base.split(/[_\-\s]+/).filter((part) => part !== "");
  const timeframe =
    (parts.map((part) => part.toUpperCase()).find((part) => (CANDLE_TIMEFRAMES as readonly string[]).includes(part)) as
      | CandleTimeframe
      | undefined) ?? null;
  const code = parts.length > 0 ? normalizeSymbol(parts[0]) : "";
  return { symbol: knownPair(code) ? code : null, timeframe };
}

const DETECT_CANDLES = 500;

/** The timeframe whose step is the most frequent spacing of the first 500 candles. */
export function detectTimeframe(candles: readonly Pick<Candle, "ts">[]): CandleTimeframe | null {
  const counts = new Map<number, number>();
  let best = 0;
  let mode: number | null = null;
  const end = Math.min(candles.length, DETECT_CANDLES);
  for (let i = 1; i < end; i += 1) {
    const diff = candles[i].ts - candles[i - 1].ts;
    const count = (counts.get(diff) ?? 0) + 1;
    counts.set(diff, count);
    if (count > best) {
      best = count;
      mode = diff;
    }
  }
  return CANDLE_TIMEFRAMES.find((tf) => TIMEFRAME_SECONDS[tf] === mode) ?? null;
}

// Reading MetaTrader 5 "Export Bars" files: the text encoding, the header,
// one bar per line. Big files are read in slices so the page stays responsive.
import { knownPair, normalizeSymbol } from "../shell/pairs/catalogue";
import { brokerTimeToUtc, type BrokerZone } from "./zones";
import { yieldToPage } from "./pageTurns";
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

/** Midnight (UTC ms) of a real calendar date written year, month, day; else null. */
function dayOf(date: string): number | null {
  const d = DATE_CELL.exec(date);
  if (!d) return null;
  const [year, month, day] = [Number(d[1]), Number(d[2]), Number(d[3])];
  if (month < 1 || month > 12 || day < 1) return null;
  const ms = Date.UTC(year, month - 1, day);
  // 2024.02.30 would roll over into March.
  return new Date(ms).getUTCDate() === day ? ms : null;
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
  return Date.UTC(year, month - 1, day, hour, minute);
}

interface BarSink {
  bar(date: string, time: string, wallMs: number, open: number, high: number, low: number, close: number, tickVolume: number | null): void;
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
  const parser = new Mt5LineParser({
    bar: (date, time, _wall, open, high, low, close, tickVolume) =>
      bars.push({ date, time, open, high, low, close, tickVolume }),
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
  private columns = Array.from({ length: 6 }, () => new Float64Array(this.capacity));
  private tailText: [string, string][] = [];

  get rows(): number {
    return this.size;
  }

  /** Room for `rows` bars in all, so that a large file is not copied over again as it grows. */
  reserve(rows: number): void {
    if (rows <= this.capacity) return;
    this.capacity = rows;
    this.columns = this.columns.map((column) => {
      const grown = new Float64Array(this.capacity);
      grown.set(column.subarray(0, this.size));
      return grown;
    });
  }

  bar(date: string, time: string, wallMs: number, open: number, high: number, low: number, close: number, tickVolume: number | null): void {
    if (this.size === this.capacity) this.reserve(this.capacity * 2);
    const i = this.size++;
    const [w, o, h, l, c, v] = this.columns;
    w[i] = wallMs;
    o[i] = open;
    h[i] = high;
    l[i] = low;
    c[i] = close;
    v[i] = tickVolume ?? Number.NaN;
    this.tailText[i % TAIL_ROWS] = [date, time];
  }

  result(skipped: number): Mt5File {
    // Views, not copies: copying a 20-year file's columns held the page for a quarter of a second.
    const [wall, open, high, low, close, tickVolume] = this.columns.map((column) => column.subarray(0, this.size));
    const tail: Mt5Bar[] = [];
    for (let i = Math.max(0, this.size - TAIL_ROWS); i < this.size; i += 1) {
      const [date, time] = this.tailText[i % TAIL_ROWS];
      const volume = tickVolume[i];
      tail.push({ date, time, open: open[i], high: high[i], low: low[i], close: close[i], tickVolume: Number.isNaN(volume) ? null : volume });
    }
    return { count: this.size, skipped, wall, open, high, low, close, tickVolume, tail };
  }
}

const SLICE_BYTES = 1 << 20;
const ROWS_PER_TURN = 50_000;

/** Reads and parses a file slice by slice, letting the page breathe in between. */
const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
const asciiDecoder = new TextDecoder("utf-8");

/**
 * Decodes the slices of one file in order. UTF-16LE slices that hold only
 * ASCII (as MT5 exports do) are narrowed to bytes first, which the web view
 * decodes far faster; from the first other slice on, the full decoder runs.
 */
class SliceDecoder {
  private readonly decoder: TextDecoder;
  private narrowing: boolean;
  private carry: Uint8Array | null = null;

  constructor(encoding: Encoding, head: Uint8Array) {
    this.decoder = decoderFor(encoding);
    this.narrowing = encoding === "utf-16le" && LITTLE_ENDIAN;
    this.skipMark = encoding === "utf-16le" && head[0] === 0xff && head[1] === 0xfe;
  }

  private skipMark: boolean;

  decode(slice: Uint8Array): string {
    let bytes = slice;
    if (this.carry) {
      bytes = new Uint8Array(this.carry.length + slice.length);
      bytes.set(this.carry);
      bytes.set(slice, this.carry.length);
      this.carry = null;
    }
    if (this.narrowing) {
      const start = this.skipMark ? 2 : 0;
      this.skipMark = false;
      const even = start + ((bytes.length - start) & ~1);
      if (even < bytes.length) this.carry = bytes.slice(even);
      const narrow = narrowAscii(bytes, start, even);
      if (narrow) return asciiDecoder.decode(narrow);
      this.narrowing = false;
      if (this.carry) {
        this.carry = null;
        return this.decoder.decode(bytes.subarray(start), { stream: true });
      }
      return this.decoder.decode(bytes.subarray(start, even), { stream: true });
    }
    return this.decoder.decode(bytes, { stream: true });
  }

  finish(): string {
    const rest = this.carry ? this.decoder.decode(this.carry, { stream: true }) : "";
    return rest + this.decoder.decode();
  }
}

/** The low bytes of UTF-16LE code units when every unit is ASCII, else null. */
function narrowAscii(bytes: Uint8Array, start: number, end: number): Uint8Array | null {
  const units = new Uint16Array(bytes.buffer.slice(bytes.byteOffset + start, bytes.byteOffset + end));
  const out = new Uint8Array(units.length);
  for (let i = 0; i < units.length; i += 1) {
    const unit = units[i];
    if (unit > 0x7f) return null;
    out[i] = unit;
  }
  return out;
}

/** Reads and parses a file slice by slice, letting the page breathe in between. */
export async function readMt5File(file: Blob, sliceBytes = SLICE_BYTES): Promise<Mt5File> {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  const decoder = new SliceDecoder(encodingOf(head), head);
  const sink = new ColumnSink();
  const parser = new Mt5LineParser(sink);
  let carry = "";
  let reserved = false;
  for (let offset = 0; offset < file.size; offset += sliceBytes) {
    const bytes = new Uint8Array(await file.slice(offset, offset + sliceBytes).arrayBuffer());
    const text = carry + decoder.decode(bytes);
    carry = text.slice(eachLine(text, (line) => parser.line(line)));
    // Doubling the columns of a 20-year file copied a million rows in one
    // turn: size them once from the rows the first slice held, with room to spare.
    if (!reserved && sink.rows > 0) {
      reserved = true;
      sink.reserve(Math.ceil((sink.rows * file.size * 1.1) / Math.min(file.size, offset + bytes.length)) + 1024);
    }
    await yieldToPage();
  }
  parser.line(carry + decoder.finish());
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
  const ts = new Float64Array(file.count);
  for (let start = 0; start < file.count; start += ROWS_PER_TURN) {
    const end = Math.min(file.count, start + ROWS_PER_TURN);
    for (let i = start; i < end; i += 1) ts[i] = brokerTimeToUtc(zone, file.wall[i]);
    if (end < file.count) await yieldToPage();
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

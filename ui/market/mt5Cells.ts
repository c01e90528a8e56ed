// Cells of an MT5 export read straight from its code units (UTF-16 units, or
// the bytes of ASCII text), with no string made per cell: the same answers as
// the text road of mt5.ts, cell for cell.

/** UTF-16 code units, or bytes of text that is all ASCII (each byte its own unit). */
export type Units = Uint16Array | Uint8Array;

// What String.prototype.trim() removes, less the line ends a cell cannot hold
// (the text road trims with the same set).
export const isTrimSpace = (unit: number): boolean => unit <= 32 || unit === 0xa0 || unit === 0xfeff;

/** White space as the regular expression \s knows it: a line of only these is blank. */
export function isBlankUnit(unit: number): boolean {
  if (unit < 0x80) return unit === 32 || (unit >= 9 && unit <= 13);
  return (
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  );
}

const CHUNK = 8192;

/** The text of units [start, end). */
export function unitsText(units: Units, start: number, end: number): string {
  let text = "";
  for (let from = start; from < end; from += CHUNK) {
    text += String.fromCharCode.apply(null, units.subarray(from, Math.min(end, from + CHUNK)) as unknown as number[]);
  }
  return text;
}

const isDigit = (unit: number): boolean => unit >= 48 && unit <= 57;
const isDateSeparator = (unit: number): boolean => unit === 46 || unit === 45 || unit === 47;
const digit = (units: Units, i: number): number => units[i] - 48;

/**
 * Midnight (UTC ms) of a real calendar date written year, month, day with
 * ".", "-" or "/" in the trimmed cell [start, end); null when it is none.
 */
export function dayFromUnits(units: Units, start: number, end: number, dayOf: (year: number, month: number, day: number) => number | null): number | null {
  if (end - start !== 10) return null;
  for (let at = 0; at < 10; at += 1) {
    const ok = at === 4 || at === 7 ? isDateSeparator(units[start + at]) : isDigit(units[start + at]);
    if (!ok) return null;
  }
  const year = digit(units, start) * 1000 + digit(units, start + 1) * 100 + digit(units, start + 2) * 10 + digit(units, start + 3);
  return dayOf(year, digit(units, start + 5) * 10 + digit(units, start + 6), digit(units, start + 8) * 10 + digit(units, start + 9));
}

/** One or two digits at `i` as a number, with where they end in the high bits; -1 when there is none. */
function twoDigits(units: Units, i: number, end: number): number {
  if (i >= end || !isDigit(units[i])) return -1;
  if (i + 1 < end && isDigit(units[i + 1])) return (i + 2) * 128 + digit(units, i) * 10 + digit(units, i + 1);
  return (i + 1) * 128 + digit(units, i);
}

/**
 * Milliseconds since midnight of the trimmed cell [start, end) read as hours
 * with optional minutes and seconds (one or two digits each, ":" between);
 * an empty cell is midnight; null when it is no real time of day.
 */
export function timeFromUnits(units: Units, start: number, end: number): number | null {
  if (start === end) return 0;
  const hour = twoDigits(units, start, end);
  if (hour < 0) return null;
  let at = hour >> 7;
  let minute = 0;
  let second = 0;
  if (at < end) {
    if (units[at] !== 58) return null;
    const read = twoDigits(units, at + 1, end);
    if (read < 0) return null;
    minute = read & 127;
    at = read >> 7;
    if (at < end) {
      if (units[at] !== 58) return null;
      const last = twoDigits(units, at + 1, end);
      if (last < 0 || last >> 7 !== end) return null;
      second = last & 127;
    }
  }
  if ((hour & 127) > 23 || minute > 59 || second > 59) return null;
  return ((hour & 127) * 60 + minute) * 60_000;
}

const POWERS_OF_TEN = Array.from({ length: 16 }, (_, i) => 10 ** i);

/**
 * A plain decimal of up to 15 digits in the untrimmed cell [start, end), read
 * straight from its units (an integer over a power of ten is exactly what
 * Number() gives); undefined when the cell is anything else, for the caller
 * to read the slow way.
 */
export function plainDecimal(units: Units, start: number, end: number): number | undefined {
  let i = start;
  let negative = false;
  const first = start < end ? units[start] : 0;
  if (first === 45 || first === 43) {
    negative = first === 45;
    i += 1;
  }
  let digits = 0;
  let scale = -1;
  let value = 0;
  for (; i < end; i += 1) {
    const unit = units[i];
    if (unit >= 48 && unit <= 57) {
      value = value * 10 + (unit - 48);
      digits += 1;
      if (scale >= 0) scale += 1;
    } else if (unit === 46 && scale < 0) {
      scale = 0;
    } else {
      return undefined;
    }
  }
  if (digits === 0 || digits > 15) return undefined;
  const n = scale > 0 ? value / POWERS_OF_TEN[scale] : value;
  return negative ? -n : n;
}

// Seeded MetaTrader 5 "Export Bars" files as a terminal writes them: a header
// of <DATE> <TIME> <OPEN> <HIGH> <LOW> <CLOSE> <TICKVOL> <VOL> <SPREAD>, tab
// separated, CRLF, UTF-16LE with a byte-order mark. Bar times are the wall
// clock of a broker on New York time plus 7 hours: every trading week runs
// from Monday 00:00 to Friday's close (metals open an hour later each day).

const HEADER = "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>";
const DAY_MS = 86_400_000;
const STEPS = { M5: 300, M15: 900, M30: 1800, H1: 3600, H4: 14400, D1: 86400 };

/** A small fast seeded generator (mulberry32): the same seed gives the same file. */
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pad2 = (n) => String(n).padStart(2, "0");

/** "2024.01.02" and "00:05:00" of broker wall-clock milliseconds. */
export function mt5DateTime(wallMs) {
  const d = new Date(wallMs);
  return [
    `${d.getUTCFullYear()}.${pad2(d.getUTCMonth() + 1)}.${pad2(d.getUTCDate())}`,
    `${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}:00`,
  ];
}

/**
 * Broker wall-clock times (ms, ascending) of every bar from the Monday on or
 * after `from` (a "YYYY-MM-DD" day) for `weeks` weeks.
 * @param {{from: string, weeks: number, timeframe?: keyof typeof STEPS, metals?: boolean}} options
 */
export function* barTimes({ from, weeks, timeframe = "M5", metals = false }) {
  const step = STEPS[timeframe] * 1000;
  let monday = Date.parse(`${from}T00:00:00Z`);
  while (new Date(monday).getUTCDay() !== 1) monday += DAY_MS;
  const dayStart = metals && timeframe !== "D1" ? 3_600_000 : 0;
  for (let week = 0; week < weeks; week += 1) {
    for (let day = 0; day < 5; day += 1) {
      const start = monday + (week * 7 + day) * DAY_MS;
      for (let t = start + dayStart; t < start + DAY_MS; t += step) yield t;
    }
  }
}

/**
 * The rows of a file, one text per bar (without the header and line ends).
 * @param {{seed: number, from: string, weeks: number, timeframe?: keyof typeof STEPS, metals?: boolean, price?: number}} options
 */
export function* mt5Rows(options) {
  const random = seededRandom(options.seed);
  let price = options.price ?? (options.metals ? 2000 : 1.1);
  const tick = price / 20_000;
  for (const t of barTimes(options)) {
    const open = price;
    const close = Math.max(tick, open + (random() - 0.5) * 20 * tick);
    const high = Math.max(open, close) + random() * 5 * tick;
    const low = Math.min(open, close) - random() * 5 * tick;
    price = close;
    const [date, time] = mt5DateTime(t);
    const digits = options.metals ? 2 : 5;
    yield [date, time, open, high, low, close]
      .map((v) => (typeof v === "number" ? v.toFixed(digits) : v))
      .concat([String(1 + Math.floor(random() * 900)), "0", String(Math.floor(random() * 30))])
      .join("\t");
  }
}

/** The text of a whole file: header, rows, CRLF line ends. */
export function mt5Text(rows) {
  return [HEADER, ...rows].join("\r\n") + "\r\n";
}

/** UTF-16LE bytes with a byte-order mark, as MT5 saves them. */
export function utf16le(text, { bom = true } = {}) {
  const start = bom ? 2 : 0;
  const bytes = new Uint8Array(start + text.length * 2);
  if (bom) bytes.set([0xff, 0xfe]);
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    bytes[start + 2 * i] = code & 0xff;
    bytes[start + 2 * i + 1] = code >> 8;
  }
  return bytes;
}

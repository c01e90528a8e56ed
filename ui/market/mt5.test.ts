import { Blob } from "node:buffer";
import { describe, expect, it, vi } from "vitest";
import { mt5Rows, mt5Text, seededRandom, utf16le } from "../../e2e/support/mt5-files.mjs";

vi.mock("../shell/bridge", () => ({ invoke: vi.fn(async () => []) }));

const mt5 = await import("./mt5");

// jsdom's Blob cannot hand its bytes back; Node's can.
const blob = (bytes: Uint8Array | string) => new Blob([bytes]) as unknown as globalThis.Blob;
const utf8 = (text: string) => new TextEncoder().encode(text);

const HEADER = ["<DATE>", "<TIME>", "<OPEN>", "<HIGH>", "<LOW>", "<CLOSE>", "<TICKVOL>", "<VOL>", "<SPREAD>"];
const ROWS = [
  ["2024.01.02", "00:00:00", "2063.10", "2064.00", "2062.50", "2063.80", "120", "0", "25"],
  ["2024.01.02", "00:05:00", "2063.80", "2065.00", "2063.00", "2064.90", "98", "0", "25"],
  ["02.01.2024", "00:10:00", "2064.90", "2066.00", "2064.00", "2065.10", "77", "0", "25"], // day first
  ["2024.01.02", "00:15:00", "2065.10", "", "2064.00", "2065.50", "81", "0", "25"], // empty price
  ["2024.01.02", "00:05:00", "2063.80", "2065.20", "2063.00", "2065.00", "", "0", "25"], // same time again
];
const table = (separator: string, header = HEADER, rows = ROWS) =>
  [header, ...rows].map((cells) => cells.join(separator)).join("\r\n") + "\r\n";

const expectedBars = [
  { date: "2024.01.02", time: "00:00:00", open: 2063.1, high: 2064, low: 2062.5, close: 2063.8, tickVolume: 120 },
  { date: "2024.01.02", time: "00:05:00", open: 2063.8, high: 2065, low: 2063, close: 2064.9, tickVolume: 98 },
  { date: "2024.01.02", time: "00:05:00", open: 2063.8, high: 2065.2, low: 2063, close: 2065, tickVolume: null },
];

describe("MT5 files", () => {
  it.each([
    ["UTF-16LE with a mark, tab separated", utf16le(table("\t"))],
    ["UTF-16LE without a mark", utf16le(table("\t"), { bom: false })],
    ["UTF-8 separated by ;", utf8(table(";"))],
    ["UTF-8 with a mark, separated by ,", utf8("\uFEFF" + table(","))],
    ["LF line ends and blank lines", utf8("\n\n" + table("\t").replaceAll("\r\n", "\n\n  \n"))],
  ])("%s: skips the day-first date and the empty price", async (_, bytes) => {
    const text = await mt5.readCsvText(blob(bytes));
    expect(mt5.parseMt5Csv(text)).toEqual({ bars: expectedBars, skipped: 2 });
    // Read in slices of a few bytes: lines and characters cut anywhere come out whole.
    for (const sliceBytes of [undefined, 7, 64]) {
      const file = await mt5.readMt5File(blob(bytes), sliceBytes);
      expect([file.count, file.skipped, file.tail]).toEqual([3, 2, expectedBars]);
    }
  });

  it("reads past non-ASCII text in a UTF-16LE file, in slices of any size", async () => {
    const rows = ROWS.map((cells, i) => (i === 1 ? [...cells.slice(0, 7), "é—😀", cells[8]] : cells));
    const bytes = utf16le(table("\t", HEADER, rows));
    for (const sliceBytes of [undefined, 7, 64, 90]) {
      const file = await mt5.readMt5File(blob(bytes), sliceBytes);
      expect([file.count, file.skipped, file.tail]).toEqual([3, 2, expectedBars]);
    }
  });

  it("reads UTF-16 big-endian with a mark", async () => {
    const le = utf16le(table("\t"));
    const be = le.map((_, i) => le[i ^ 1]); // swaps every byte pair
    expect(mt5.parseMt5Csv(await mt5.readCsvText(blob(be))).bars).toEqual(expectedBars);
  });

  it.each([
    ["blank lines only", " \r\n\r\n\t\r\n", "empty"],
    ["a header without CLOSE", table("\t", HEADER.filter((cell) => cell !== "<CLOSE>")), "header"],
    ["unreadable rows only", table("\t", HEADER, [ROWS[2], ROWS[3]]), "rows"],
  ])("%s fails with %j", async (_, text, error) => {
    expect(() => mt5.parseMt5Csv(text)).toThrow(error);
    await expect(mt5.readMt5File(blob(utf16le(text)))).rejects.toThrow(error);
  });

  it.each([
    ["2024.02.30", "10:00"],
    ["2023.02.29", "10:00"],
    ["2024.13.01", "10:00"],
    ["2024.01.02", "25:70"],
    ["2024.01.02", "24:00"],
    ["2024.01.02", "10:60"],
    ["2024.01.02", "ab:cd"],
  ])("skips the impossible %s %s instead of rolling it into another candle", (date, time) => {
    const text = table("\t", HEADER, [ROWS[0], [date, time, ...ROWS[0].slice(2)]]);
    expect(mt5.parseMt5Csv(text)).toMatchObject({ bars: [expectedBars[0]], skipped: 1 });
  });

  it("reads the years 0000 to 0099 as written, on both roads", async () => {
    const text = table(",", HEADER.slice(0, 6), [
      ["0069.05.05", "01:30", "1", "2", "0.5", "1.5"],
      ["0000.02.29", "00:00", "1", "2", "0.5", "1.5"],
      ["1969.05.05", "01:30", "1", "2", "0.5", "1.5"],
    ]);
    const expected = [Date.parse("0069-05-05T01:30Z"), Date.parse("0000-02-29T00:00Z"), Date.parse("1969-05-05T01:30Z")];
    expect(mt5.parseMt5Csv(text).bars.map(mt5.barTimeMs)).toEqual(expected);
    expect(Array.from((await mt5.readMt5File(blob(utf8(text)))).wall)).toEqual(expected);
  });

  it("reads a file without TIME or TICKVOL as midnight bars without volume", () => {
    const text = "Date,Open,High,Low,Close\n2024-01-02,1.1,1.2,1.0,1.15\n2024/01/03,1.15,1.3,1.1,1.2\n";
    const { bars } = mt5.parseMt5Csv(text);
    expect(bars.map((bar) => [bar.time, bar.tickVolume, mt5.barTimeMs(bar)])).toEqual([
      ["00:00", null, Date.UTC(2024, 0, 2)],
      ["00:00", null, Date.UTC(2024, 0, 3)],
    ]);
  });
});

describe("the code-unit road and the text road", () => {
  // Cells a hostile or sloppy export may hold: spacing of every kind, impossible
  // dates and times, numbers no plain decimal reader takes.
  const DATES = ["2024.01.02", "2024-01-03", "2024/01/04", " 2024.01.05 ", "\u00a02024.01.08", "2024.1.02", "2024.02.30", "02.01.2024", "", "0000.01.01", "2024.01.0x"];
  const TIMES = ["00:05:00", "0:5", "23:59", "24:00", " 10:00", "10:00:60", "", "1:2:3", "12:345", "ab", "7", "12::30", "\ufeff09:15"];
  const NUMBERS = ["2063.10", "-1.5", "+2", "1e3", " 12.5 ", "", ".5", "5.", "1.2.3", "1234567890123456", "12345678901234.5", "1.2345678901234567", "0.30000000000000004441", "\u00a01.5", "NaN", "Infinity", "0x10", "-", "1,5", "٣"];
  const BLANKS = ["", " ", "\t", "\u2003", "\u00a0", "\u0085", "\u3000 "];

  function hostileText(seed: number, separator: string): string {
    const random = seededRandom(seed);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    const lines = [["<DATE>", "<TIME>", "<OPEN>", "<HIGH>", "<LOW>", "<CLOSE>", "<TICKVOL>", "<SPREAD>"].join(separator)];
    for (let i = 0; i < 400; i += 1) {
      const roll = random();
      if (roll < 0.05) lines.push(pick(BLANKS));
      else if (roll < 0.08) lines.push(["2024.01.02", "10:00"].join(separator)); // a line short of cells
      else if (roll < 0.5) lines.push(["2024.01.02", `${String(i % 24).padStart(2, "0")}:00`, "1.1", "1.2", "1.0", "1.15", String(i), "3"].join(separator));
      else lines.push([pick(DATES), pick(TIMES), pick(NUMBERS), pick(NUMBERS), pick(NUMBERS), pick(NUMBERS), pick(NUMBERS), "x"].join(separator) + (random() < 0.1 ? separator : ""));
    }
    const ends = ["\r\n", "\n", "\r\r\n"];
    return lines.map((line) => line + pick(ends)).join("") + (random() < 0.5 ? "2024.01.09\t10:00" : "");
  }

  const columnsOf = async (bytes: Uint8Array, sliceBytes: number) => {
    const file = await mt5.readMt5File(blob(bytes), sliceBytes);
    const rows = Array.from({ length: file.count }, (_, i) => [file.wall[i], file.open[i], file.high[i], file.low[i], file.close[i], file.tickVolume[i]]);
    return { rows, skipped: file.skipped, tail: file.tail };
  };

  it.each([
    ["UTF-16LE with a mark, tab", 1, "\t", (text: string) => utf16le(text)],
    ["UTF-16LE without a mark, ;", 2, ";", (text: string) => utf16le(text, { bom: false })],
    ["ASCII UTF-8, ,", 3, ",", (text: string) => utf8(text.replace(/[^\x00-\x7f]/g, " "))],
    ["UTF-8 turning non-ASCII late, tab", 4, "\t", (text: string) => utf8(text.replace(/[^\x00-\x7f]/g, " ") + "2024.01.10\t10:00\t1\t2\t0\t1\té\r\n")],
  ])("%s: both roads read every row alike, however the file is sliced", async (_, seed, separator, encode) => {
    for (const round of [0, 1, 2]) {
      const text = hostileText(seed * 10 + round, separator);
      const bytes = encode(text);
      const { bars, skipped } = mt5.parseMt5Csv(await mt5.readCsvText(blob(bytes)));
      const expected = bars.map((bar) => [mt5.barTimeMs(bar), bar.open, bar.high, bar.low, bar.close, bar.tickVolume ?? Number.NaN]);
      for (const sliceBytes of [5, 64, 1000, 1 << 20]) {
        const read = await columnsOf(bytes, sliceBytes);
        expect(read.rows).toEqual(expected);
        expect(read.skipped).toBe(skipped);
        expect(read.tail).toEqual(bars.slice(-4));
      }
    }
  });
});

describe("candles from bars", () => {
  it("keeps the later of two rows with one time and orders by time", () => {
    const { bars } = mt5.parseMt5Csv(table("\t", HEADER, [ROWS[1], ROWS[0], ROWS[4]]));
    const candles = mt5.barsToCandles(bars, "utc+2");
    expect(candles.map((c) => [c.ts, c.close, c.tickVolume])).toEqual([
      [Date.UTC(2024, 0, 1, 22, 0) / 1000, 2063.8, 120],
      [Date.UTC(2024, 0, 1, 22, 5) / 1000, 2065, null],
    ]);
  });

  it("gives a big file the same candles as the row-by-row road", async () => {
    const rows = [...mt5Rows({ seed: 7, from: "2024-03-04", weeks: 3, timeframe: "M15" })];
    // Out of order and with a repeated row, to take the sorting road too.
    const text = mt5Text([rows[5], ...rows, rows[9]]);
    const expected = mt5.barsToCandles(mt5.parseMt5Csv(text).bars, "us-dst");
    // One slice, and slices small enough that the columns are sized while rows are still coming;
    // on a clock where every turn of the page is over at once, the work breaks off at every step it can.
    for (const slowClock of [false, true]) {
      let now = 0;
      const clock = slowClock ? vi.spyOn(performance, "now").mockImplementation(() => (now += 50)) : null;
      for (const sliceBytes of [undefined, 4096, 20_000]) {
        const file = await mt5.readMt5File(blob(utf16le(text)), sliceBytes);
        const columns = await mt5.fileToCandles(file, "us-dst");
        expect(Array.from({ length: columns.length }, (_, i) => mt5.candleAt(columns, i))).toEqual(expected);
      }
      clock?.mockRestore();
    }
    expect(mt5.detectTimeframe(expected)).toBe("M15");
  });
});

describe("hints", () => {
  it.each([
    ["XAUUSD_M5_202401.csv", "XAUUSD", "M5"],
    ["xauusd.m-h1.CSV", "XAUUSD", "H1"],
    ["EURUSD H4 export.txt", "EURUSD", "H4"],
    ["GBPJPYpro_d1", "GBPJPY", "D1"],
    ["US30_M15.csv", null, "M15"],
    ["bars.tsv", null, null],
    ["M30_EURUSD.csv", null, "M30"],
  ])("%s gives %s %s", (name, symbol, timeframe) => {
    expect(mt5.fileNameHints(name)).toEqual({ symbol, timeframe });
  });

  it("detects the timeframe from the most frequent spacing", () => {
    const candles = (steps: number[]) => steps.reduce((list, step) => [...list, { ts: list.at(-1)!.ts + step }], [{ ts: 0 }]);
    expect(mt5.detectTimeframe(candles([3600, 3600, 7200, 3600]))).toBe("H1");
    expect(mt5.detectTimeframe(candles([300, 900, 300, 900]))).toBe("M5"); // a tie: the first seen
    expect(mt5.detectTimeframe(candles([120, 120]))).toBeNull();
    expect(mt5.detectTimeframe([])).toBeNull();
  });
});

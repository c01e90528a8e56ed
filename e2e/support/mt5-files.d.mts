// Types of the seeded MT5 file generator, for the interface's tests.
type Timeframe = "M5" | "M15" | "M30" | "H1" | "H4" | "D1";
export interface BarTimesOptions {
  from: string;
  weeks: number;
  timeframe?: Timeframe;
  metals?: boolean;
}
export interface RowsOptions extends BarTimesOptions {
  seed: number;
  price?: number;
}
export function seededRandom(seed: number): () => number;
export function mt5DateTime(wallMs: number): [string, string];
export function barTimes(options: BarTimesOptions): Generator<number>;
export function mt5Rows(options: RowsOptions): Generator<string>;
export function mt5Text(rows: Iterable<string>): string;
export function utf16le(text: string, options?: { bom?: boolean }): Uint8Array;

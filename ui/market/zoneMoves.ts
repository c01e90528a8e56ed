// What a broker zone change does to one stored series: each candle's new
// time, and the stretches of the series that move by the same number of
// seconds, so the journal moves a stretch with one range of its key.
import { brokerTimeToUtc, utcToBrokerTime, type BrokerZone } from "./zones";

/** Stored times `first` to `last` (ascending, no other stored time between) all move by `delta` seconds. */
export interface ZoneMove {
  delta: number;
  first: number;
  last: number;
  count: number;
}

/** The new time of a candle stored at `ts` (UTC s) when the broker zone changes. */
export const retimed = (from: BrokerZone, to: BrokerZone, ts: number): number =>
  brokerTimeToUtc(to, utcToBrokerTime(from, ts));

/**
 * Re-times one stored series, fed its stored times in ascending order one at
 * a time (so the caller can let the page breathe between them).
 */
export class SeriesRetiming {
  readonly moves: ZoneMove[] = [];
  moved = 0;
  private readonly times: Float64Array;
  private count = 0;
  private ascending = true;
  // Whether the last time fed moved, and so may carry on the last stretch.
  private lastMoved = false;

  constructor(
    private readonly from: BrokerZone,
    private readonly to: BrokerZone,
    size: number,
  ) {
    this.times = new Float64Array(size);
  }

  add(ts: number): void {
    const next = retimed(this.from, this.to, ts);
    if (this.count > 0 && next <= this.times[this.count - 1]) this.ascending = false;
    this.times[this.count++] = next;
    const delta = next - ts;
    if (delta === 0) {
      this.lastMoved = false;
      return;
    }
    const stretch = this.moves.at(-1);
    if (this.lastMoved && stretch && stretch.delta === delta) {
      stretch.last = ts;
      stretch.count += 1;
    } else {
      this.moves.push({ delta, first: ts, last: ts, count: 1 });
    }
    this.lastMoved = true;
    this.moved += 1;
  }

  /**
   * A new time two candles of the series would share, or null. Only around
   * a change of clocks can two broker times meet, and only for candles of
   * hours a market keeps open at weekends.
   */
  clash(): number | null {
    if (this.ascending) return null;
    const sorted = this.times.slice(0, this.count).sort();
    for (let i = 1; i < sorted.length; i += 1) if (sorted[i] === sorted[i - 1]) return sorted[i];
    return null;
  }
}

/** Two stored candles of a series would fall on the same time in the new zone: nothing is re-timed. */
export class ZoneChangeClash extends Error {
  constructor(
    readonly symbol: string,
    readonly timeframe: string,
    readonly zone: BrokerZone,
    /** The time (UTC s) both would take. */
    readonly ts: number,
  ) {
    super(`Two ${symbol} ${timeframe} candles would share ${ts} on ${zone}`);
    this.name = "ZoneChangeClash";
  }
}

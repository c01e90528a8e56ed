// One write of candles at a time, in every page of the program. An import
// started during a zone change would store its candles on the old zone; a
// zone change during an import would re-time half of it. Whoever starts one
// while the other runs is refused: at once in the page that runs it, and by
// the native side's lease in any other page, which also checks inside each
// of the job's transactions that the journal is still as the job found it.
import { useSyncExternalStore } from "react";
import { dbTransaction, type Statement } from "../journal/db";
import { invoke, type JsonArgs } from "../shell/bridge";
import type { BrokerZone } from "./zones";

export type CandleWorkKind = "import" | "convert";

export interface CandleWork {
  kind: CandleWorkKind;
  /** 0 to 1 while it can be measured, null while the journal writes. */
  progress: number | null;
}

/** Thrown when candle work starts while other candle work runs, in this page or another. */
export class CandleWorkBusy extends Error {
  constructor(readonly running: CandleWorkKind) {
    super(`Candle work already running: ${running}`);
    this.name = "CandleWorkBusy";
  }
}

/**
 * Thrown when the journal is no longer as the job found it: the broker zone
 * was changed elsewhere, a zone change's candles changed since it read them,
 * or the job's hold lapsed (its page slept, or the program restarted).
 */
export type CandleWorkStaleReason = "zone" | "candles" | "lost";
export class CandleWorkStale extends Error {
  constructor(readonly reason: CandleWorkStaleReason) {
    super(`Candle work refused: ${reason}`);
    this.name = "CandleWorkStale";
  }
}

const STALE_CODES: Record<string, CandleWorkStaleReason> = {
  candleZoneChanged: "zone",
  candlesChanged: "candles",
  candleJobLost: "lost",
};

/** The native side's refusal as the page's own error; anything else as it came. */
function refusalOf(error: unknown): unknown {
  if (typeof error !== "object" || error === null) return error;
  const { code, running } = error as { code?: unknown; running?: unknown };
  if (code === "candleJobBusy") return new CandleWorkBusy(running === "convert" ? "convert" : "import");
  if (typeof code === "string" && code in STALE_CODES) return new CandleWorkStale(STALE_CODES[code]);
  return error;
}

/** What a job's work gets: its progress, its transactions under its lease, and a sign of life. */
export interface CandleJob {
  /** Presented by each of its transactions; a batch written ahead carries it (`TransactionWriter.finish`). */
  lease: string;
  progress: (fraction: number | null) => void;
  /** A transaction of the job: refused unless the journal is still as the job found it. */
  transaction: (statements: Statement[] | JsonArgs) => Promise<number[]>;
  /** Tells the native side the job is still at work between transactions; cheap to call often. */
  alive: () => void;
}

// Well inside the native side's minute after which an unused lease lapses.
const ALIVE_EVERY_MS = 10_000;

let running: CandleWork | null = null;
const listeners = new Set<() => void>();

export const candleWork = (): CandleWork | null => running;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function become(next: CandleWork | null): void {
  running = next;
  for (const listener of [...listeners]) listener();
}

/**
 * Runs `work` unless other candle work runs, in which case it fails with
 * `CandleWorkBusy`; `zone` is the broker zone its candles are timed on (a
 * zone change: the zone it leaves). `work` reports its progress to everyone
 * who watches in this page.
 */
export async function exclusively<T>(
  kind: CandleWorkKind,
  zone: BrokerZone,
  work: (job: CandleJob) => Promise<T>,
): Promise<T> {
  if (running !== null) throw new CandleWorkBusy(running.kind);
  const mine: CandleWork = { kind, progress: 0 };
  become(mine);
  let current = mine;
  let lease: string | null = null;
  try {
    lease = (await invoke<{ lease: string }>("candle_job_begin", { kind, zone }).catch((error: unknown) => {
      throw refusalOf(error);
    })).lease;
    const held = lease;
    let lastSeen = performance.now();
    const job: CandleJob = {
      lease: held,
      progress: (fraction) => {
        if (running !== current || fraction === current.progress) return;
        current = { kind, progress: fraction };
        become(current);
      },
      transaction: (statements) => {
        lastSeen = performance.now();
        return dbTransaction(statements, held).catch((error: unknown) => {
          throw refusalOf(error);
        });
      },
      alive: () => {
        if (performance.now() - lastSeen < ALIVE_EVERY_MS) return;
        lastSeen = performance.now();
        // A lapsed lease shows in the job's next transaction.
        invoke("candle_job_renew", { lease: held }).catch(() => undefined);
      },
    };
    return await work(job);
  } finally {
    // Ended before this page says it is free, so its next job is not refused.
    if (lease !== null) await invoke("candle_job_end", { lease }).catch(() => undefined);
    become(null);
  }
}

/** The candle work running now, re-rendering when it starts, moves on or ends. */
export function useCandleWork(): CandleWork | null {
  return useSyncExternalStore(subscribe, candleWork);
}

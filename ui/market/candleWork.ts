// One write of candles at a time, in every page of the program. An import
// started during a zone change would store its candles on the old zone; a
// zone change during an import would re-time half of it. Whoever starts one
// while the other runs is refused: at once in the page that runs it, and by
// the native side's lease in any other page, which also checks inside each
// of the job's transactions that the journal is still as the job found it.
import { useSyncExternalStore } from "react";
import { dbTransaction, type Statement } from "../journal/db";
import { invoke, type JsonArgs } from "../shell/bridge";
import { isConnectionLost, whenHostAnswers } from "../shell/hostAnswers";
import type { BrokerZone } from "./zones";

export type CandleWorkKind = "import" | "convert";

export interface CandleWork {
  kind: CandleWorkKind;
  /** 0 to 1 while it can be measured, null while the journal writes. */
  progress: number | null;
}

/**
 * Thrown when candle work starts while other candle work runs, in this page
 * or another. `freeInMs`: the other page stopped (it crashed or froze) without
 * giving its hold back, which lapses in that many milliseconds; null while
 * the work goes on.
 */
export class CandleWorkBusy extends Error {
  constructor(
    readonly running: CandleWorkKind,
    readonly freeInMs: number | null = null,
  ) {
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
  const { code, running, lapsesInMs } = error as { code?: unknown; running?: unknown; lapsesInMs?: unknown };
  if (code === "candleJobBusy") {
    const freeIn = typeof lapsesInMs === "number" && Number.isFinite(lapsesInMs) ? Math.max(0, lapsesInMs) : null;
    return new CandleWorkBusy(running === "convert" ? "convert" : "import", freeIn);
  }
  if (typeof code === "string" && code in STALE_CODES) return new CandleWorkStale(STALE_CODES[code]);
  return error;
}

/** What a job's work gets: its progress and its transactions under its lease. */
export interface CandleJob {
  /** Presented by each of its transactions; a batch written ahead carries it (`TransactionWriter.finish`). */
  lease: string;
  progress: (fraction: number | null) => void;
  /** A transaction of the job: refused unless the journal is still as the job found it. */
  transaction: (statements: Statement[] | JsonArgs) => Promise<number[]>;
  /**
   * A batch of candle upserts written ahead with its `candleSeries`: answers
   * how many of its candles were not stored before, counted inside its own
   * transaction.
   */
  addCandles: (body: JsonArgs) => Promise<number>;
}

// The native side takes three renewals missed as a page that stopped, and
// lets an unused lease lapse after a minute.
const RENEW_EVERY_MS = 5_000;
// A start refused by this page's own last job, which still finishes a commit, asks again this often, so long.
export const OWN_JOB_RETRY_MS = 250;
export const OWN_JOB_WAIT_MS = 30_000;

/**
 * This page's name for itself on the native side, new with every load: a job
 * it started there and lost track of (the answer to its start or to its end
 * never came) is known as its own, and its next start ends it.
 */
const HOLDER = Array.from(crypto.getRandomValues(new Uint8Array(16)), (byte) => byte.toString(16).padStart(2, "0")).join("");

let running: CandleWork | null = null;
// The lease this page holds, given back if the page goes away mid-job.
let heldLease: string | null = null;
// Leases this page ended without an answer: ended again once the host answers.
const unended = new Set<string>();

const giveBack = () => {
  for (const lease of heldLease === null ? unended : [heldLease, ...unended])
    invoke("candle_job_end", { lease }, { keepalive: true }).catch(() => undefined);
};
// A page closed, reloaded or navigated away frees candle work at once, not after the lease lapses.
if (typeof window !== "undefined") window.addEventListener("pagehide", giveBack);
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

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function ownJobFinishing(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const { code, own } = error as { code?: unknown; own?: unknown };
  return code === "candleJobBusy" && own === true;
}

/** Takes the lease; this page's own last job, ended by the start, may keep it until its commit is in. */
async function beginLease(kind: CandleWorkKind, zone: BrokerZone): Promise<string> {
  const until = Date.now() + OWN_JOB_WAIT_MS;
  for (;;) {
    try {
      return (await invoke<{ lease: string }>("candle_job_begin", { kind, zone, holder: HOLDER })).lease;
    } catch (error) {
      if (!ownJobFinishing(error) || Date.now() >= until) throw refusalOf(error);
    }
    await pause(OWN_JOB_RETRY_MS);
  }
}

/**
 * Gives a lease back. When the host did not answer, other pages would wait
 * for it to lapse: it is given back again as soon as the host answers.
 */
function endLease(lease: string): Promise<void> {
  return invoke("candle_job_end", { lease }).then(
    () => void unended.delete(lease),
    (error: unknown) => {
      if (!isConnectionLost(error)) return void unended.delete(lease);
      unended.add(lease);
      void whenHostAnswers().then(() => endLease(lease));
    },
  );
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
  let renewing: ReturnType<typeof setInterval> | undefined;
  try {
    lease = await beginLease(kind, zone);
    const held = lease;
    heldLease = held;
    // A lapsed lease shows in the job's next transaction. One renewal at a
    // time: while the journal is being replaced each waits for its end, and
    // more would take the browser's few connections to the host.
    let renewal: Promise<unknown> | null = null;
    renewing = setInterval(() => {
      renewal ??= invoke("candle_job_renew", { lease: held })
        .catch(() => undefined)
        .finally(() => (renewal = null));
    }, RENEW_EVERY_MS);
    const transaction = <T>(body: Statement[] | JsonArgs) =>
      dbTransaction<T>(body, held).catch((error: unknown) => {
        throw refusalOf(error);
      });
    const job: CandleJob = {
      lease: held,
      progress: (fraction) => {
        if (running !== current || fraction === current.progress) return;
        current = { kind, progress: fraction };
        become(current);
      },
      transaction: (statements) => transaction<number[]>(statements),
      addCandles: async (body) => {
        const { added } = await transaction<{ added: number }>(body);
        return added;
      },
    };
    return await work(job);
  } finally {
    clearInterval(renewing);
    // Ended before this page says it is free, so that other pages' next job is not refused.
    if (lease !== null) await endLease(lease);
    heldLease = null;
    become(null);
  }
}

/** The candle work running now, re-rendering when it starts, moves on or ends. */
export function useCandleWork(): CandleWork | null {
  return useSyncExternalStore(subscribe, candleWork);
}

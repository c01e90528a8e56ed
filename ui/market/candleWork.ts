// One write of candles at a time. An import started during a zone change
// would store its candles on the old zone; a zone change during an import
// would re-time half of it. Whoever starts one while the other runs is refused.
import { useSyncExternalStore } from "react";

export type CandleWorkKind = "import" | "convert";

export interface CandleWork {
  kind: CandleWorkKind;
  /** 0 to 1 while it can be measured, null while the journal writes. */
  progress: number | null;
}

/** Thrown when candle work starts while other candle work runs. */
export class CandleWorkBusy extends Error {
  constructor(readonly running: CandleWorkKind) {
    super(`Candle work already running: ${running}`);
    this.name = "CandleWorkBusy";
  }
}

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
 * `CandleWorkBusy`; `work` reports its progress to everyone who watches.
 */
export async function exclusively<T>(
  kind: CandleWorkKind,
  work: (progress: (fraction: number | null) => void) => Promise<T>,
): Promise<T> {
  if (running !== null) throw new CandleWorkBusy(running.kind);
  const mine: CandleWork = { kind, progress: 0 };
  become(mine);
  let current = mine;
  const progress = (fraction: number | null) => {
    if (running !== current || fraction === current.progress) return;
    current = { kind, progress: fraction };
    become(current);
  };
  try {
    return await work(progress);
  } finally {
    become(null);
  }
}

/** The candle work running now, re-rendering when it starts, moves on or ends. */
export function useCandleWork(): CandleWork | null {
  return useSyncExternalStore(subscribe, candleWork);
}

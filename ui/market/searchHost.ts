// The inside of the search worker: keeps the last series it was sent, runs
// one search at a time, and drops work the page has cancelled, also a search
// already running (it pauses between chunks to take messages).
import {
  patternSearchSteps,
  prepareSeries,
  type PatternSearchResult,
  type PatternSearchSettings,
  type PreparedSeries,
  type SeriesColumns,
} from "./patternSearch";

export type SearchRequest =
  | { id: number; anchor: number; settings: PatternSearchSettings; bars?: SeriesColumns }
  | { id: number; cancel: true };

export type SearchReply = { id: number; result: PatternSearchResult } | { id: number; error: string };

interface Series {
  columns: SeriesColumns;
  prepared: PreparedSeries | null;
}

interface Job {
  id: number;
  anchor: number;
  settings: PatternSearchSettings;
  series: Series | null;
  cancelled: boolean;
}

const NO_SERIES = "No candles were sent to the search.";

// Longest stretch of work between two looks at the message queue.
const PAUSE_AFTER_MS = 8;

/** A macrotask turn, so that messages posted meanwhile are delivered first. */
export function messageTurn(): () => Promise<void> {
  const channel = new MessageChannel();
  let waiting: Array<() => void> = [];
  channel.port1.onmessage = () => {
    const resume = waiting;
    waiting = [];
    for (const r of resume) r();
  };
  return () =>
    new Promise<void>((resolve) => {
      waiting.push(resolve);
      channel.port2.postMessage(0);
    });
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function createSearchHost(
  post: (reply: SearchReply) => void,
  pause: () => Promise<void> = messageTurn(),
  now: () => number = () => performance.now(),
) {
  let series: Series | null = null;
  const queue: Job[] = [];
  let running: Job | null = null;

  async function run(job: Job): Promise<void> {
    try {
      if (!job.series) throw new Error(NO_SERIES);
      job.series.prepared ??= prepareSeries(job.series.columns);
      const steps = patternSearchSteps(job.series.prepared, job.anchor, job.settings, now);
      let since = now();
      for (let step = steps.next(); ; step = steps.next()) {
        if (step.done) {
          post({ id: job.id, result: step.value });
          return;
        }
        if (now() - since >= PAUSE_AFTER_MS) {
          await pause();
          if (job.cancelled) return;
          since = now();
        }
      }
    } catch (error) {
      if (!job.cancelled) post({ id: job.id, error: messageOf(error) });
    }
  }

  async function drain(): Promise<void> {
    while (queue.length > 0) {
      running = queue.shift()!;
      await run(running);
      running = null;
    }
  }

  return {
    receive(message: SearchRequest): void {
      if ("cancel" in message) {
        if (running?.id === message.id) running.cancelled = true;
        const queued = queue.findIndex((job) => job.id === message.id);
        if (queued >= 0) queue.splice(queued, 1);
        return;
      }
      // A new series counts from this message on, even if the message itself is cancelled later.
      if (message.bars) series = { columns: message.bars, prepared: null };
      queue.push({ id: message.id, anchor: message.anchor, settings: message.settings, series, cancelled: false });
      if (!running) void drain();
    },
  };
}

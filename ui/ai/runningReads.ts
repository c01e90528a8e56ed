// Reads in flight, for the whole interface: a read keeps running while the
// trader looks at another screenshot, and a view shown again re-attaches.
export interface RunningRead {
  /** Wall-clock start, in milliseconds. */
  since: number;
  task: Promise<void>;
}

export const runningReads = new Map<number, RunningRead>();

/** Keeps `run` in `map` exactly as long as its task runs. */
function track<R extends { task: Promise<unknown> }>(map: Map<number, R>, id: number, run: R, ended?: () => void): void {
  map.set(id, run);
  const done = () => {
    if (map.get(id)?.task !== run.task) return;
    map.delete(id);
    ended?.();
  };
  run.task.then(done, done);
}

/**
 * Starts `work` for the screenshot unless a read of it is already running;
 * answers the read that runs. The entry lives exactly as long as the work.
 */
export function startRead(screenshotId: number, work: () => Promise<void>): RunningRead {
  const running = runningReads.get(screenshotId);
  if (running) return running;
  const read: RunningRead = { since: Date.now(), task: Promise.resolve().then(work) };
  track(runningReads, screenshotId, read);
  return read;
}

/** The line the drawing editor shows when its AI action ends; null when its levels step stopped it and said why. */
export type DrawingAiOutcome = { text: string; error: boolean } | null;

/**
 * The drawing editor's AI action on one screenshot, from its levels step to
 * the AI's answer. The editor's toolbar is rebuilt every time drawing mode is
 * entered, so the action lives here: a toolbar opened again shows it running
 * and gets its outcome, and cannot start a second one whose answer would race it.
 */
export interface RunningDrawingAi {
  /** When the AI was asked; null while the levels step still runs. */
  since: number | null;
  task: Promise<DrawingAiOutcome>;
}

const drawingAi = new Map<number, RunningDrawingAi>();
const drawingAiWatchers = new Set<() => void>();
const drawingAiChanged = () => {
  for (const watcher of drawingAiWatchers) watcher();
};

export const runningDrawingAi = (screenshotId: number): RunningDrawingAi | null => drawingAi.get(screenshotId) ?? null;

/** Calls `watcher` whenever an action starts, asks the AI or ends; answers the unsubscribe. */
export function watchDrawingAi(watcher: () => void): () => void {
  drawingAiWatchers.add(watcher);
  return () => void drawingAiWatchers.delete(watcher);
}

/**
 * Starts `work` for the screenshot unless an AI action of it is already
 * running (then answers null). `work` calls `asking` once the AI is asked.
 */
export function startDrawingAi(screenshotId: number, work: (asking: () => void) => Promise<DrawingAiOutcome>): RunningDrawingAi | null {
  if (drawingAi.has(screenshotId)) return null;
  const asking = () => {
    const running = drawingAi.get(screenshotId);
    if (running?.task !== task || running.since !== null) return;
    drawingAi.set(screenshotId, { ...running, since: Date.now() });
    drawingAiChanged();
  };
  const task: Promise<DrawingAiOutcome> = Promise.resolve().then(() => work(asking));
  const run: RunningDrawingAi = { since: null, task };
  track(drawingAi, screenshotId, run, drawingAiChanged);
  drawingAiChanged();
  return run;
}

// Reads in flight, for the whole interface: a read keeps running while the
// trader looks at another screenshot, and a panel shown again re-attaches.
export interface RunningRead {
  /** Wall-clock start, in milliseconds. */
  since: number;
  task: Promise<void>;
}

export const runningReads = new Map<number, RunningRead>();

/**
 * Starts `work` for the screenshot unless a read of it is already running;
 * answers the read that runs. The entry lives exactly as long as the work.
 */
export function startRead(screenshotId: number, work: () => Promise<void>): RunningRead {
  const running = runningReads.get(screenshotId);
  if (running) return running;
  const task = Promise.resolve().then(work);
  const read: RunningRead = { since: Date.now(), task };
  runningReads.set(screenshotId, read);
  const done = () => {
    if (runningReads.get(screenshotId) === read) runningReads.delete(screenshotId);
  };
  task.then(done, done);
  return read;
}

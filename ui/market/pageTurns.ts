// Long work on the page thread in turns short enough that the page keeps
// drawing and taking input between them.

/**
 * Lets the page render and take input. A message, not a timer: timers set
 * from timers wait at least 4 ms once nested, which a long loop of turns pays
 * at every turn.
 */
export const yieldToPage = (): Promise<void> =>
  new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

const TURN_MS = 40;

/** Ends a turn once it has run for about 40 ms; `due` is cheap enough to ask per item, `over` per slice. */
export class PageTurns {
  private started = performance.now();
  private asked = 0;

  /** True once the turn has run long enough (the clock is read every 64 asks). */
  due(): boolean {
    if ((++this.asked & 63) !== 0) return false;
    return this.over();
  }

  /** True once the turn has run long enough, reading the clock now. */
  over(): boolean {
    return performance.now() - this.started >= TURN_MS;
  }

  async next(): Promise<void> {
    await yieldToPage();
    this.started = performance.now();
  }
}

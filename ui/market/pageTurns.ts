// Long work on the page thread in turns short enough that the page keeps
// drawing and taking input between them.

/** Lets the page render and take input. */
export const yieldToPage = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

const TURN_MS = 40;

/** Ends a turn once it has run for about 40 ms; `due` is cheap enough to ask per item. */
export class PageTurns {
  private started = performance.now();
  private asked = 0;

  /** True once the turn has run long enough (the clock is read every 64 asks). */
  due(): boolean {
    if ((++this.asked & 63) !== 0) return false;
    return performance.now() - this.started >= TURN_MS;
  }

  async next(): Promise<void> {
    await yieldToPage();
    this.started = performance.now();
  }
}

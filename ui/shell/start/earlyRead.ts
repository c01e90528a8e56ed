/**
 * A read the entry starts before the interface's code is evaluated, so the
 * native side answers it meanwhile. The first taker gets that answer; a later
 * one (a provider mounted again) reads afresh, since the answer may be stale.
 */
export function earlyRead<T>(read: () => Promise<T>) {
  let started: Promise<T> | null = null;
  return {
    start(): void {
      if (started) return;
      started = read();
      // Kept for its taker, not reported as an unhandled rejection meanwhile.
      started.catch(() => undefined);
    },
    take(): Promise<T> {
      const answer = started ?? read();
      started = null;
      return answer;
    },
  };
}

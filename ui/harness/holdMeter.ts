/**
 * How long the page was held at most, in spans: how late a timer of `everyMs`
 * came. `take` ends a span (counting the hold still going on), `stop` the last.
 */
export function holdMeter(everyMs: number): { take(): number; stop(): number } {
  let longest = 0;
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last - everyMs);
    last = now;
  };
  const timer = setInterval(beat, everyMs);
  const take = () => {
    beat();
    const span = Math.round(longest);
    longest = 0;
    return span;
  };
  return {
    take,
    stop() {
      clearInterval(timer);
      return take();
    },
  };
}

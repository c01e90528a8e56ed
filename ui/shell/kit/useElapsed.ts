import { useEffect, useState } from "react";

const secondsSince = (start: number | null): number =>
  start === null ? 0 : Math.max(0, Math.floor((Date.now() - start) / 1000));

/** Whole seconds since `start` (ms since the epoch), re-rendering once a second. */
export function useElapsed(start: number | null): number {
  const [, tick] = useState(0);
  useEffect(() => {
    if (start === null) return;
    tick((n) => n + 1);
    const timer = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [start]);
  return secondsSince(start);
}

import { Suspense, useEffect, useState, type ReactNode } from "react";
import { useLocation } from "react-router";

export const REVEAL_DELAY_MS = 500;

/**
 * Shows the fallback for at least REVEAL_DELAY_MS on each new pathname. Without
 * a preload the page mounts at once, hidden, so its module and data load
 * behind the skeleton; with one it mounts only once revealed.
 */
export function RouteReveal({
  children,
  fallback,
  preload,
}: {
  children: ReactNode;
  fallback: ReactNode;
  preload?: () => Promise<unknown>;
}) {
  const { pathname } = useLocation();
  const [reveal, setReveal] = useState({ pathname, ready: false });
  let current = reveal;
  if (reveal.pathname !== pathname) {
    current = { pathname, ready: false };
    setReveal(current);
  }
  const shown = current.pathname === pathname && current.ready;

  useEffect(() => {
    preload?.().catch(() => undefined);
    const timer = setTimeout(() => setReveal({ pathname, ready: true }), REVEAL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [pathname, preload]);

  const page = <Suspense fallback={fallback}>{children}</Suspense>;
  if (preload) return shown ? page : fallback;
  return (
    <>
      {!shown && fallback}
      <div hidden={!shown} className={shown ? "contents" : undefined} data-reveal={shown ? "shown" : "hidden"}>
        {page}
      </div>
    </>
  );
}

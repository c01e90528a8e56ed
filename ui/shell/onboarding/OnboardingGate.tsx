import { useEffect, useState } from "react";
import { Navigate, Outlet } from "react-router";
import { FullPageSkeleton } from "../kit";
import { needsOnboarding } from "./needsOnboarding";

// The check runs once per interface run; afterwards, also on the way back
// from the setup, the frame opens at once.
let checked = false;
let checking: Promise<boolean> | null = null;

function checkOnce(): Promise<boolean> {
  checking ??= needsOnboarding().then(
    (needed) => {
      checked = true;
      return needed;
    },
    (error) => {
      console.error("Onboarding check failed", error);
      checked = true;
      return false;
    },
  );
  return checking;
}

/** A first run goes to the setup; every other visit to the frame and its pages. */
export function OnboardingGate() {
  const [needed, setNeeded] = useState<boolean | null>(() => (checked ? false : null));

  useEffect(() => {
    if (checked && needed !== null) return;
    let live = true;
    checkOnce().then((answer) => live && setNeeded(answer));
    return () => {
      live = false;
    };
    // Runs once per mount; the module remembers the answer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (needed === null) return <FullPageSkeleton />;
  if (needed) return <Navigate to="/welcome/1" replace />;
  return <Outlet />;
}

/** For tests: as if the interface had just been loaded. */
export function resetOnboardingGate(): void {
  checked = false;
  checking = null;
}

// Today's checklist ticks as the dashboard shows them. Each tick is stored as
// the whole draft; quick ticks each write the newest ticks, and writes of one
// key land in the order they were made, so an older draft never lands last.
import { useCallback, useRef, useState } from "react";
import { saveChecklistDraft, type ChecklistChecks } from "./checklist";

export function useChecklistTicks(): {
  checks: ChecklistChecks;
  setLoaded: (checks: ChecklistChecks) => void;
  toggle: (ruleId: number) => void;
} {
  const [checks, setChecks] = useState<ChecklistChecks>({});
  // The newest ticks, also between renders: two clicks in one frame both count.
  const latest = useRef<ChecklistChecks>({});

  const setLoaded = useCallback((loaded: ChecklistChecks) => {
    latest.current = loaded;
    setChecks(loaded);
  }, []);

  const toggle = useCallback((ruleId: number) => {
    const next = { ...latest.current, [ruleId]: !latest.current[ruleId] };
    latest.current = next;
    setChecks(next);
    saveChecklistDraft(next).catch((error) => console.error("Failed to save the checklist ticks", error));
  }, []);

  return { checks, setLoaded, toggle };
}

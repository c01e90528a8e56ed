import type { PatternOutcome } from "./patternSearch";
import { cx } from "../shell/kit/cx";

const PARTS: ReadonlyArray<{ outcome: PatternOutcome; className: string }> = [
  { outcome: "continued", className: "bg-bull" },
  { outcome: "reversed", className: "bg-bear" },
  { outcome: "sideways", className: "bg-fg-muted/40" },
];

/** One bar split by the outcomes of the matches; an outcome nobody had takes no room. */
export function OutcomeBar({ counts, className }: { counts: Record<PatternOutcome, number>; className?: string }) {
  const total = counts.continued + counts.reversed + counts.sideways;
  return (
    <div className={cx("flex h-2 w-full gap-0.5 overflow-hidden rounded-full bg-elevated", className)} aria-hidden="true">
      {PARTS.filter((part) => counts[part.outcome] > 0).map((part) => (
        <div
          key={part.outcome}
          data-outcome={part.outcome}
          className={part.className}
          style={{ width: `${(counts[part.outcome] / total) * 100}%` }}
        />
      ))}
    </div>
  );
}

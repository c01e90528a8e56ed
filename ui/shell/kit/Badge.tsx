import type { ReactNode } from "react";
import { cx } from "./cx";

export type BadgeTone = "bull" | "bear" | "neutral" | "accent";

const TONES: Record<BadgeTone, string> = {
  bull: "bg-bull-subtle text-bull",
  bear: "bg-bear-subtle text-bear",
  neutral: "bg-elevated text-fg-secondary",
  accent: "bg-accent-subtle text-accent",
};

export function Badge({ tone = "neutral", children }: { tone?: BadgeTone; children?: ReactNode }) {
  return (
    <span className={cx("inline-flex items-center gap-1 rounded-[4px] px-1.5 py-0.5 text-[11px] font-semibold whitespace-nowrap", TONES[tone])}>
      {children}
    </span>
  );
}

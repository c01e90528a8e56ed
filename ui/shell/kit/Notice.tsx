import type { ReactNode } from "react";
import { cx } from "./cx";

export type NoticeTone = "error" | "success" | "info";

const TONES: Record<NoticeTone, string> = {
  error: "bg-bear-subtle text-bear",
  success: "bg-bull-subtle text-bull",
  info: "bg-sidebar text-fg-secondary",
};

export function Notice({ tone, children }: { tone: NoticeTone; children?: ReactNode }) {
  return (
    <div role={tone === "error" ? "alert" : "status"} className={cx("rounded-lg px-3 py-2.5 text-[12px]", TONES[tone])}>
      {children}
    </div>
  );
}

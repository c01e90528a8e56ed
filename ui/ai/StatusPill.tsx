// The status pill of the settings cards: whether the AI provider answers, or
// the update state in the About card.
import { useT } from "../shell/i18n/i18n";
import { cx } from "../shell/kit/cx";

export type PillStatus = "connected" | "checking" | "error" | "off" | "attention";

export const STATUS_STYLES: Record<PillStatus, { pill: string; dot: string; halo: string | null }> = {
  connected: { pill: "bg-bull-subtle text-bull", dot: "bg-bull", halo: "motion-safe:animate-ping" },
  checking: { pill: "bg-elevated text-fg-secondary", dot: "bg-fg-secondary", halo: "motion-safe:animate-pulse" },
  error: { pill: "bg-bear-subtle text-bear", dot: "bg-bear", halo: null },
  off: { pill: "bg-elevated text-fg-muted", dot: "bg-fg-muted", halo: null },
  attention: { pill: "bg-accent-subtle text-accent", dot: "bg-accent", halo: "motion-safe:animate-ping" },
};

export function StatusPill({ status, label }: { status: PillStatus; label?: string }) {
  const { t } = useT();
  const style = STATUS_STYLES[status];
  const text = label ?? (status === "attention" ? "" : t(`status.${status}`));
  return (
    <span
      role="status"
      data-status={status}
      className={cx("inline-flex items-center gap-1.5 rounded-full px-2.5 py-1 text-[11px] font-semibold", style.pill)}
    >
      <span className="relative flex h-3 w-3 items-center justify-center" aria-hidden="true">
        {style.halo && <span className={cx("absolute h-3 w-3 rounded-full opacity-25", style.dot, style.halo)} />}
        <span className={cx("relative h-1.5 w-1.5 rounded-full", style.dot)} />
      </span>
      {text}
    </span>
  );
}

// The small status pill of the settings cards.
import { useT } from "../i18n/i18n";
import { cx } from "../kit/cx";

export type PillStatus = "connected" | "checking" | "error" | "off" | "attention";

const STYLES: Record<PillStatus, { pill: string; dot: string; halo: string }> = {
  connected: { pill: "bg-bull-subtle text-bull", dot: "bg-bull", halo: "motion-safe:animate-ping bg-bull" },
  checking: { pill: "bg-elevated text-fg-secondary", dot: "bg-fg-secondary", halo: "motion-safe:animate-pulse bg-fg-secondary" },
  error: { pill: "bg-bear-subtle text-bear", dot: "bg-bear", halo: "" },
  off: { pill: "bg-elevated text-fg-muted", dot: "bg-fg-muted", halo: "" },
  attention: { pill: "bg-accent-subtle text-accent", dot: "bg-accent", halo: "motion-safe:animate-ping bg-accent" },
};

export function StatusPill({ status, label }: { status: PillStatus; label?: string }) {
  const { t } = useT();
  const style = STYLES[status];
  const text = label ?? (status === "attention" ? "" : t(`status.${status}`));
  return (
    <span
      role="status"
      data-status={status}
      className={cx("inline-flex items-center gap-1.5 rounded-full px-2.5 py-1 text-[11px] font-semibold", style.pill)}
    >
      <span className="relative flex h-1.5 w-1.5" aria-hidden="true">
        {style.halo && <span className={cx("absolute inline-flex h-full w-full rounded-full opacity-60", style.halo)} />}
        <span className={cx("relative inline-flex h-1.5 w-1.5 rounded-full", style.dot)} />
      </span>
      {text}
    </span>
  );
}

import { Lock } from "lucide-react";
import type { ReactNode } from "react";
import { cx } from "../kit/cx";

/**
 * One labelled row of a settings card. Only a row that follows another row gets
 * the separator and the space above it, so a card's title stays clear of lines.
 */
export function SettingsRow({
  title,
  desc,
  wide = false,
  fit = false,
  children,
}: {
  title: ReactNode;
  desc?: ReactNode;
  wide?: boolean;
  /** The controls take the width they need, the title the rest. */
  fit?: boolean;
  children?: ReactNode;
}) {
  return (
    <div
      data-settings-row=""
      className="flex items-center gap-6 border-line pb-3.5 last:pb-0 [[data-settings-row]+&]:border-t [[data-settings-row]+&]:pt-3.5"
    >
      <div className="min-w-0 flex-1">
        {/* Long names and addresses break anywhere rather than run under the controls. */}
        <div className="text-[13px] font-medium wrap-anywhere">{title}</div>
        {desc !== undefined && <div className="mt-0.5 text-[12px] text-fg-muted wrap-anywhere">{desc}</div>}
      </div>
      <div className={cx("flex items-center justify-end gap-2", wide ? "min-w-0 flex-1 text-right" : fit ? "shrink-0" : "w-[16rem] shrink-0")}>
        {children}
      </div>
    </div>
  );
}

export function ReadOnlyValue({ children }: { children?: ReactNode }) {
  return (
    <div className="flex h-10 w-full items-center justify-between gap-2 rounded-lg border border-line bg-sidebar px-3 text-[13px] text-fg-secondary">
      <span className="truncate">{children}</span>
      <Lock size={12} aria-hidden="true" className="shrink-0 text-fg-muted" />
    </div>
  );
}

import { TriangleAlert, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { cx } from "../kit/cx";

/** The centred alert card of the error screens. */
export function ErrorCard({
  icon: Icon = TriangleAlert,
  badge = "bg-bear-subtle text-bear",
  title,
  children,
  fullScreen,
}: {
  icon?: LucideIcon;
  badge?: string;
  title: ReactNode;
  children?: ReactNode;
  fullScreen: boolean;
}) {
  return (
    <div className={cx("flex overflow-y-auto", fullScreen ? "h-full bg-app p-8" : "flex-1 py-8")}>
      <div role="alert" className="m-auto flex w-full max-w-[520px] flex-col items-center gap-4 rounded-2xl border border-line bg-surface p-8 text-center">
        <div className={cx("flex h-12 w-12 items-center justify-center rounded-full", badge)}>
          <Icon size={22} aria-hidden="true" />
        </div>
        <h1 className="text-[18px] font-bold">{title}</h1>
        {children}
      </div>
    </div>
  );
}

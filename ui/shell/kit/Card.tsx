import type { ReactNode } from "react";
import { cx } from "./cx";

export interface CardProps {
  title?: ReactNode;
  action?: ReactNode;
  tone?: "default" | "danger";
  className?: string;
  children?: ReactNode;
}

export function Card({ title, action, tone = "default", className, children }: CardProps) {
  return (
    <section
      className={cx(
        "rounded-xl border p-5",
        tone === "danger" ? "border-bear-subtle bg-bear-subtle" : "border-line bg-surface",
        className,
      )}
    >
      {title !== undefined && (
        // Short of room for both, the action goes under the title rather than squeezing it.
        <header className="mb-3 flex flex-wrap items-center gap-2">
          <h2 className="min-w-0 flex-[1_1_auto] text-[15px] font-semibold">{title}</h2>
          {action}
        </header>
      )}
      {children}
    </section>
  );
}

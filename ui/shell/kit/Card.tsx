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
        <header className="mb-3 flex items-center gap-2">
          <h2 className="flex-1 text-[15px] font-semibold">{title}</h2>
          {action}
        </header>
      )}
      {children}
    </section>
  );
}

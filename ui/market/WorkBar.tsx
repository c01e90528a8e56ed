// The bar under a long step: filled to its progress, or pulsing while the
// step cannot be measured.
import { useLayoutEffect, useRef } from "react";
import { cx } from "../shell/kit/cx";

export function WorkBar({ fraction }: { fraction: number | null }) {
  const fill = useRef<HTMLDivElement>(null);
  const percent = fraction === null ? null : Math.round(Math.max(0, Math.min(1, fraction)) * 100);
  // The width is set from script: the page carries no inline styles.
  useLayoutEffect(() => {
    fill.current?.style.setProperty("width", percent === null ? "" : `${percent}%`);
  }, [percent]);
  return (
    <div
      className="h-1 overflow-hidden rounded bg-elevated"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent ?? undefined}
    >
      <div ref={fill} className={cx("h-full rounded bg-primary", percent === null && "w-1/3 animate-pulse")} />
    </div>
  );
}

import { Check } from "lucide-react";
import { Fragment } from "react";
import { useT } from "../i18n/i18n";
import { cx } from "../kit/cx";
import { ONBOARDING_STEPS } from "./onboarding";

/** Steps 1 to 4: done ones green with a check, the current one highlighted, later ones muted. */
export function StepIndicator({ step }: { step: number }) {
  const { t } = useT();
  return (
    <ol className="flex items-center gap-2" data-testid="setup-steps">
      {ONBOARDING_STEPS.map((label, i) => {
        const n = i + 1;
        const done = n < step;
        const current = n === step;
        return (
          <Fragment key={label}>
            {i > 0 && <span aria-hidden="true" className={cx("h-0.5 w-6 rounded-full", n <= step ? "bg-bull" : "bg-line")} />}
            <li className="flex items-center gap-2" aria-current={current ? "step" : undefined}>
              <span
                className={cx(
                  "flex h-6 w-6 shrink-0 items-center justify-center rounded-full text-[11px] font-bold",
                  done ? "bg-bull text-white" : current ? "bg-primary text-on-accent" : "bg-elevated text-fg-muted",
                )}
              >
                {done ? <Check size={14} strokeWidth={3} aria-hidden="true" /> : n}
              </span>
              <span className={cx("text-[12px] whitespace-nowrap", current ? "font-semibold text-fg" : done ? "text-fg-secondary" : "text-fg-muted")}>
                {t(label)}
              </span>
            </li>
          </Fragment>
        );
      })}
    </ol>
  );
}

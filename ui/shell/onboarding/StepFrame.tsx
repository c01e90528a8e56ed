import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";
import { useT } from "../i18n/i18n";
import { StepButton, useStepRunning } from "./StepButton";

/** A step's title and subtitle, its fields (disabled while a step action runs) and its footer. */
export function StepFrame({
  title,
  subtitle,
  back,
  buttons,
  overlay,
  children,
}: {
  title: string;
  subtitle: string;
  /** The step that Back returns to. */
  back?: number;
  buttons: ReactNode;
  /** A dialog of the step, outside its fields. */
  overlay?: ReactNode;
  children?: ReactNode;
}) {
  const { t } = useT();
  const running = useStepRunning();
  return (
    <div className="flex flex-col gap-6">
      <div>
        <h1 className="text-[24px] font-bold leading-tight">{title}</h1>
        <p className="mt-1.5 text-[13px] text-fg-secondary">{subtitle}</p>
      </div>
      <fieldset disabled={running !== null} className="flex min-w-0 flex-col gap-5">
        {children}
      </fieldset>
      <div className="flex items-center gap-3 border-t border-line pt-5">
        {back !== undefined && (
          <StepButton action="back" to={`/welcome/${back}`} variant="ghost" icon={ArrowLeft}>
            {t("common.back")}
          </StepButton>
        )}
        <span className="flex-1" />
        {buttons}
      </div>
      {overlay}
    </div>
  );
}

/** A caption over a group of buttons (a label element would hand its clicks to the first one). */
export function Choice({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <span className="text-[12px] text-fg-secondary">{label}</span>
      {children}
      {hint && <span className="text-[12px] text-fg-muted">{hint}</span>}
    </div>
  );
}

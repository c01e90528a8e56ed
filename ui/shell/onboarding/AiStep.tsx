import { Check } from "lucide-react";
import { useT } from "../i18n/i18n";
import { Badge } from "../kit";
import { cx } from "../kit/cx";
import { AI_CHOICES, saveAiStep } from "./onboarding";
import { StepFrame } from "./StepFrame";
import { StepButton } from "./StepButton";
import { useAnswers } from "./useAnswers";

export function AiStep() {
  const { t } = useT();
  const [answers, update] = useAnswers();
  return (
    <StepFrame
      title={t("onboarding.ai.title")}
      subtitle={t("onboarding.ai.subtitle")}
      back={3}
      buttons={
        <StepButton action="finish" to="/welcome/5" variant="primary" icon={Check} beforeNavigate={() => saveAiStep(answers)}>
          {t("onboarding.finish")}
        </StepButton>
      }
    >
      <div role="radiogroup" aria-label={t("onboarding.step.ai")} className="flex flex-col gap-3">
        {AI_CHOICES.map((choice) => {
          const on = answers.ai === choice.value;
          return (
            <button
              key={choice.value}
              type="button"
              role="radio"
              aria-checked={on}
              onClick={() => update({ ai: choice.value })}
              className={cx(
                "flex items-start gap-3 rounded-xl border-2 p-4 text-left transition",
                on ? "border-primary" : "border-line hover:bg-hover",
              )}
            >
              <span
                aria-hidden="true"
                className={cx("mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded-full border-2", on ? "border-primary" : "border-line")}
              >
                {on && <span className="h-2 w-2 rounded-full bg-primary" />}
              </span>
              <span className="min-w-0 flex-1">
                <span className="flex items-center gap-2 text-[14px] font-semibold">
                  {t(choice.title)}
                  {choice.chip && <Badge tone={choice.chip.tone}>{t(choice.chip.text)}</Badge>}
                </span>
                <span className="mt-1 block text-[12px] text-fg-secondary">{t(choice.body)}</span>
              </span>
            </button>
          );
        })}
      </div>
    </StepFrame>
  );
}

import { CandlestickChart, Check, ClipboardPaste, ListChecks, type LucideIcon } from "lucide-react";
import { useAccount } from "../../account/AccountProvider";
import { useT } from "../i18n/i18n";
import { firstName } from "./StartStep";
import { StepButton } from "./StepButton";

const FIRST_STEPS: ReadonlyArray<{ icon: LucideIcon; title: string; body: string }> = [
  { icon: ClipboardPaste, title: "onboarding.done.paste", body: "onboarding.done.pasteBody" },
  { icon: ListChecks, title: "onboarding.done.checklist", body: "onboarding.done.checklistBody" },
  { icon: CandlestickChart, title: "onboarding.done.candles", body: "onboarding.done.candlesBody" },
];

export function DoneStep() {
  const { t } = useT();
  const { account } = useAccount();
  const name = firstName(account?.fullName);
  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-col items-start gap-4">
        <span className="flex h-12 w-12 items-center justify-center rounded-xl bg-bull-subtle text-bull" aria-hidden="true">
          <Check size={24} strokeWidth={2} />
        </span>
        <div>
          <h1 className="text-[24px] font-bold leading-tight">
            {name ? t("onboarding.done.title", { name }) : t("onboarding.done.titleNoName")}
          </h1>
          <p className="mt-1.5 text-[13px] text-fg-secondary">{t("onboarding.done.subtitle")}</p>
        </div>
      </div>
      <div className="flex flex-col gap-3">
        <p className="text-[13px] font-semibold">{t("onboarding.done.firstSteps")}</p>
        {FIRST_STEPS.map(({ icon: Icon, title, body }) => (
          <div key={title} className="flex items-start gap-3">
            <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-elevated text-primary" aria-hidden="true">
              <Icon size={18} strokeWidth={1.75} />
            </span>
            <span className="min-w-0">
              <span className="block text-[13px] font-semibold">{t(title)}</span>
              <span className="block text-[12px] text-fg-secondary">{t(body)}</span>
            </span>
          </div>
        ))}
      </div>
      <div className="flex justify-end border-t border-line pt-5">
        <StepButton action="dashboard" to="/" variant="primary">
          {t("onboarding.done.go")}
        </StepButton>
      </div>
    </div>
  );
}

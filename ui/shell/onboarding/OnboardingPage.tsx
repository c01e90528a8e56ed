// The first-run setup at /welcome/:step: language and pair, trading, MT5
// candles, the AI assistant, and a closing page with first steps.
import { useEffect, useState } from "react";
import { Navigate, useParams } from "react-router";
import { useT } from "../i18n/i18n";
import { PageSkeleton } from "../kit";
import { PairProvider } from "../pairs";
import { LOGO_URL, useVersionLabel } from "../updates/version";
import { AiStep } from "./AiStep";
import { DoneStep } from "./DoneStep";
import { MarketStep } from "./MarketStep";
import { loadOnboardingDefaults, markOnboardingDone } from "./onboarding";
import { StartStep } from "./StartStep";
import { StepButton, StepRunnerProvider, useStepRunner } from "./StepButton";
import { StepIndicator } from "./StepIndicator";
import { TradingStep } from "./TradingStep";

/** The route's step: not a number (or 0) counts as 1; null means outside 1 to 5. */
export function stepOf(param: string | undefined): number | null {
  const n = Number(param);
  if (Number.isNaN(n) || n === 0) return 1;
  return Number.isInteger(n) && n >= 1 && n <= 5 ? n : null;
}

const STEPS = [StartStep, TradingStep, MarketStep, AiStep, DoneStep];

export function OnboardingPage() {
  const step = stepOf(useParams().step);
  if (step === null) return <Navigate to="/welcome/1" replace />;
  return (
    <PairProvider>
      <Setup step={step} />
    </PairProvider>
  );
}

function Setup({ step }: { step: number }) {
  const { t } = useT();
  const runner = useStepRunner();
  const versionLabel = useVersionLabel();
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let live = true;
    loadOnboardingDefaults().finally(() => live && setReady(true));
    return () => {
      live = false;
    };
  }, []);

  const Step = STEPS[step - 1];
  return (
    <StepRunnerProvider value={runner}>
      <div className="h-full overflow-y-auto bg-app">
        <div className="mx-auto flex min-h-full w-[640px] max-w-full flex-col gap-6 px-0 py-8">
          <header className="flex items-center gap-2.5">
            <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent-subtle">
              <img src={LOGO_URL} alt="" aria-hidden="true" className="h-5" />
            </span>
            <span className="flex-1">
              <span className="block text-[15px] font-bold leading-tight">Fern Quill</span>
              <span className="block text-[11px] text-fg-muted">{t("sidebar.tagline")}</span>
            </span>
            {step <= 4 && (
              <StepButton action="skip" to="/" variant="ghost" size="sm" beforeNavigate={markOnboardingDone}>
                {t("onboarding.skip")}
              </StepButton>
            )}
          </header>
          {step <= 4 && <StepIndicator step={step} />}
          <main className="rounded-2xl border border-line bg-surface p-8 shadow-sm" data-testid="setup-card">
            {ready ? <Step /> : <PageSkeleton layout="welcome" />}
          </main>
          <p className="text-center text-[11px] text-fg-muted">{versionLabel}</p>
        </div>
      </div>
    </StepRunnerProvider>
  );
}

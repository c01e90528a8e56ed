import { TRADING_STYLES } from "../../journal/generate";
import { useT } from "../i18n/i18n";
import { Field, Input, Segmented } from "../kit";
import { cx } from "../kit/cx";
import { SESSIONS, type Session } from "../sessions";
import { parseDailyLimit, parseRewardRisk, saveTradingStep, tradingStepValid } from "./onboarding";
import { Choice, StepFrame } from "./StepFrame";
import { StepButton } from "./StepButton";
import { useAnswers } from "./useAnswers";

/** A session switched off is removed; one switched on goes to the end. */
export const toggledSessions = (sessions: readonly Session[], session: Session): Session[] =>
  sessions.includes(session) ? sessions.filter((s) => s !== session) : [...sessions, session];

export function TradingStep() {
  const { t } = useT();
  const [answers, update] = useAnswers();
  return (
    <StepFrame
      title={t("onboarding.trading.title")}
      subtitle={t("onboarding.trading.subtitle")}
      back={1}
      buttons={
        <StepButton
          action="continue"
          to="/welcome/3"
          variant="primary"
          disabled={!tradingStepValid(answers)}
          beforeNavigate={() => saveTradingStep(answers)}
        >
          {t("onboarding.continue")}
        </StepButton>
      }
    >
      <Choice label={t("gen.style")}>
        <Segmented label={t("gen.style")} options={TRADING_STYLES} value={answers.style} onChange={(style) => update({ style })} />
      </Choice>
      <Choice label={t("onboarding.trading.sessions")}>
        <div className="flex gap-2">
          {SESSIONS.map((session) => {
            const on = answers.sessions.includes(session);
            return (
              <button
                key={session}
                type="button"
                aria-pressed={on}
                onClick={() => update({ sessions: toggledSessions(answers.sessions, session) })}
                className={cx(
                  "rounded-[4px] px-2.5 py-1 text-[12px] font-semibold",
                  on ? "bg-bull-subtle text-bull" : "bg-elevated text-fg-secondary hover:bg-hover",
                )}
              >
                {t(`settings.session.${session}`)}
              </button>
            );
          })}
        </div>
      </Choice>
      <div className="flex flex-col gap-3">
        <div>
          <p className="text-[13px] font-semibold">{t("onboarding.trading.limits")}</p>
          <p className="text-[12px] text-fg-secondary">{t("onboarding.trading.limitsHint")}</p>
        </div>
        <div className="grid grid-cols-3 gap-3">
          <Field label={t("rules.maxTrades")}>
            <Input
              inputMode="numeric"
              value={answers.maxTrades}
              invalid={parseDailyLimit(answers.maxTrades) === null}
              onChange={(event) => update({ maxTrades: event.target.value })}
            />
          </Field>
          <Field label={t("rules.maxLosses")}>
            <Input
              inputMode="numeric"
              value={answers.maxLosses}
              invalid={parseDailyLimit(answers.maxLosses) === null}
              onChange={(event) => update({ maxLosses: event.target.value })}
            />
          </Field>
          <Field label={t("onboarding.trading.minRR")}>
            <span className="relative block">
              <span className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-[13px] text-fg-muted">1 :</span>
              <Input
                className="pl-9"
                inputMode="decimal"
                value={answers.minRR}
                invalid={parseRewardRisk(answers.minRR) === null}
                onChange={(event) => update({ minRR: event.target.value })}
              />
            </span>
          </Field>
        </div>
      </div>
    </StepFrame>
  );
}

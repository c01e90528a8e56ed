import { useAccount } from "../../account/AccountProvider";
import { SCREENSHOT_TIMEFRAMES } from "../../timeline/api";
import { LANGUAGES, useT, type Locale } from "../i18n/i18n";
import { Field, Segmented } from "../kit";
import { PairSelect, usePair } from "../pairs";
import { saveStartStep } from "./onboarding";
import { Choice, StepFrame } from "./StepFrame";
import { StepButton } from "./StepButton";
import { useAnswers } from "./useAnswers";

/** The first word of the trimmed full name, or null. */
export const firstName = (fullName: string | null | undefined): string | null => fullName?.trim().split(/\s+/)[0] || null;

export function StartStep() {
  const { t, locale, setLocale } = useT();
  const { account } = useAccount();
  const { setActive } = usePair();
  const [answers, update] = useAnswers();
  const name = firstName(account?.fullName);
  return (
    <StepFrame
      title={name ? t("onboarding.start.title", { name }) : t("onboarding.start.titleNoName")}
      subtitle={t("onboarding.start.subtitle")}
      buttons={
        <StepButton
          action="continue"
          to="/welcome/2"
          variant="primary"
          beforeNavigate={async () => {
            await saveStartStep(answers);
            setActive(answers.pair);
          }}
        >
          {t("onboarding.continue")}
        </StepButton>
      }
    >
      <Choice label={t("settings.language")}>
        <Segmented<Locale>
          label={t("settings.language")}
          options={LANGUAGES.map((language) => language.code)}
          value={locale}
          format={(code) => LANGUAGES.find((language) => language.code === code)?.label ?? code}
          onChange={setLocale}
        />
      </Choice>
      <Field label={t("onboarding.start.pair")} hint={<span className="text-[12px] text-fg-muted">{t("onboarding.start.pairHint")}</span>}>
        <PairSelect value={answers.pair} onChange={(pair) => update({ pair })} />
      </Field>
      <Choice label={t("settings.defaultTimeframe")} hint={t("onboarding.start.timeframeHint")}>
        <Segmented
          label={t("settings.defaultTimeframe")}
          options={SCREENSHOT_TIMEFRAMES}
          value={answers.timeframe as (typeof SCREENSHOT_TIMEFRAMES)[number]}
          onChange={(timeframe) => update({ timeframe })}
        />
      </Choice>
    </StepFrame>
  );
}

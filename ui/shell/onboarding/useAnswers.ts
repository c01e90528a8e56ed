import { useCallback, useState } from "react";
import { ONBOARDING_ANSWERS, type OnboardingAnswers } from "./onboarding";

/** The setup's shared answers, and an edit that also redraws the step. */
export function useAnswers(): [OnboardingAnswers, (change: Partial<OnboardingAnswers>) => void] {
  const [, redraw] = useState(0);
  const update = useCallback((change: Partial<OnboardingAnswers>) => {
    Object.assign(ONBOARDING_ANSWERS, change);
    redraw((n) => n + 1);
  }, []);
  return [ONBOARDING_ANSWERS, update];
}

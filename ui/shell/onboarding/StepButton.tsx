// The setup's buttons that move between steps: one action at a time, with
// its work and a short pause before the page moves on.
import { createContext, useCallback, useContext, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Button, wait, type ButtonProps } from "../kit";

const STEP_PAUSE_MS = 250;

interface StepRunner {
  running: string | null;
  run: (action: string, to: string, work?: () => Promise<void>) => void;
}

const RunnerContext = createContext<StepRunner | null>(null);

export function useStepRunner(): StepRunner {
  const navigate = useNavigate();
  const [running, setRunning] = useState<string | null>(null);
  const busy = useRef(false);
  const run = useCallback(
    (action: string, to: string, work?: () => Promise<void>) => {
      if (busy.current) return;
      busy.current = true;
      setRunning(action);
      Promise.all([work?.(), wait(STEP_PAUSE_MS)]).then(
        () => {
          busy.current = false;
          setRunning(null);
          navigate(to, { replace: true });
        },
        (error) => {
          // The trader stays on the step with what was typed.
          console.error(`The setup could not ${action}`, error);
          busy.current = false;
          setRunning(null);
        },
      );
    },
    [navigate],
  );
  return { running, run };
}

export const StepRunnerProvider = RunnerContext.Provider;

export function useStepRunning(): string | null {
  return useContext(RunnerContext)?.running ?? null;
}

export interface StepButtonProps extends Omit<ButtonProps, "onClick"> {
  action: string;
  to: string;
  beforeNavigate?: () => Promise<void>;
}

export function StepButton({ action, to, beforeNavigate, disabled, ...rest }: StepButtonProps) {
  const runner = useContext(RunnerContext);
  if (runner === null) throw new Error("StepButton must be used inside the setup page");
  const { running, run } = runner;
  return (
    <Button
      {...rest}
      loading={running === action}
      disabled={disabled || running !== null}
      onClick={() => run(action, to, beforeNavigate)}
    />
  );
}

// Keeps the provider's status fresh: a check at every change of the settings,
// then a quiet one every minute and whenever the window gains focus.
import { useCallback, useEffect, useRef, useState } from "react";
import { needsKey, type AiConfig } from "./catalogue";
import { errorText } from "../shell/start/errorText";
import { checkAiServer } from "./commands";

export const STATUS_RECHECK_MS = 60000;

export interface ConnStatus {
  status: "off" | "checking" | "connected" | "error";
  message?: string;
  checkedAt?: Date;
}

const checkable = (config: AiConfig | null, hasKey: boolean): config is AiConfig =>
  config !== null &&
  config.kind !== "none" &&
  config.model.trim() !== "" &&
  (!needsKey(config.kind) || hasKey);

export function useAiConnection(config: AiConfig | null, hasKey: boolean) {
  const [conn, setConn] = useState<ConnStatus>({ status: "off" });
  const latest = useRef({ config, hasKey });
  latest.current = { config, hasKey };
  // Bumped at every change of the settings, so a check that was running for
  // the old ones knows its verdict is stale.
  const generation = useRef(0);
  const running = useRef(false);
  const alive = useRef(true);

  const check = useCallback((silent: boolean) => {
    const { config: current, hasKey: keyed } = latest.current;
    if (!checkable(current, keyed)) {
      setConn({ status: "off" });
      return;
    }
    if (!silent) setConn((previous) => ({ ...previous, status: "checking", message: undefined }));
    // The running check re-runs itself when the settings moved under it.
    if (running.current) return;
    running.current = true;
    const mine = generation.current;
    const settle = (next: ConnStatus) => {
      running.current = false;
      if (!alive.current) return;
      if (mine !== generation.current) {
        check(false);
        return;
      }
      setConn(next);
    };
    checkAiServer(current).then(
      () => settle({ status: "connected", checkedAt: new Date() }),
      (error) => settle({ status: "error", message: errorText(error), checkedAt: new Date() }),
    );
  }, []);

  const kind = config?.kind;
  const model = config?.model;
  const baseUrl = config?.baseUrl;
  useEffect(() => {
    generation.current += 1;
    check(false);
    const timer = setInterval(() => check(true), STATUS_RECHECK_MS);
    const onFocus = () => check(true);
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [kind, model, baseUrl, hasKey, check]);

  // A check that ends after the card is gone must not touch it.
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const recheck = useCallback(() => check(false), [check]);
  return { conn, setConn, recheck };
}

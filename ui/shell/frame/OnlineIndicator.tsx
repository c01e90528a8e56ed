import { useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import { useT } from "../i18n/i18n";
import { cx } from "../kit/cx";

export const ONLINE_CHECK_INTERVAL_MS = 60_000;

/** null: no answer yet, or the last check failed. Only the latest check's answer counts. */
export function useOnlineState(): boolean | null {
  const [online, setOnline] = useState<boolean | null>(null);
  const sequence = useRef(0);

  useEffect(() => {
    const check = () => {
      const mine = ++sequence.current;
      if (!navigator.onLine) {
        setOnline(false);
        return;
      }
      invoke<boolean>("internet_reachable").then(
        (answer) => mine === sequence.current && setOnline(answer === true),
        () => mine === sequence.current && setOnline(null),
      );
    };
    check();
    const timer = setInterval(check, ONLINE_CHECK_INTERVAL_MS);
    const events = ["online", "offline", "focus"] as const;
    for (const name of events) window.addEventListener(name, check);
    return () => {
      sequence.current++;
      clearInterval(timer);
      for (const name of events) window.removeEventListener(name, check);
    };
  }, []);

  return online;
}

export function OnlineIndicator() {
  const { t } = useT();
  const online = useOnlineState();
  if (online === null) return null;
  return (
    <span role="status" data-online={online} className="flex items-center gap-1.5 whitespace-nowrap text-[11px] text-fg-secondary">
      <span
        aria-hidden="true"
        className={cx("h-[7px] w-[7px] rounded-full", online ? "bg-bull" : "border border-current")}
      />
      {online ? t("sidebar.online") : t("sidebar.offline")}
    </span>
  );
}

import { useT } from "../shell/i18n/i18n";
import { ProgressBar } from "./PreTradeChecklist";
import { useDailyLimits } from "./dailyLimits";

const NOT_LOADED = "\u2013";

export function DailyLimitsCard() {
  const { t } = useT();
  const limits = useDailyLimits();
  const share = limits && limits.maxLosses > 0 ? Math.min(limits.losses / limits.maxLosses, 1) : 0;
  return (
    <div className="rounded-xl bg-elevated p-3.5" data-testid="daily-limits">
      <p className="text-[12px] font-semibold">{t("sidebar.dailyLimits")}</p>
      <div className="mt-2 flex justify-between text-[12px]">
        <span className="text-fg-secondary">{t("sidebar.trades")}</span>
        <span data-testid="daily-trades">{limits ? `${limits.trades} / ${limits.maxTrades}` : NOT_LOADED}</span>
      </div>
      <div className="mt-1 flex justify-between text-[12px]">
        <span className="text-fg-secondary">{t("sidebar.losses")}</span>
        <span data-testid="daily-losses" className="text-accent">
          {limits ? `${limits.losses} / ${limits.maxLosses}` : NOT_LOADED}
        </span>
      </div>
      <div className="mt-2">
        <ProgressBar percent={share * 100} tone="accent" height="h-1.5" />
      </div>
    </div>
  );
}

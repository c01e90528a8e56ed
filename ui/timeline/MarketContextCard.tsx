// The "Market Context" card: the candle at the chart time, the trends on this
// and up to two higher timeframes, and the last swing.
import { ArrowRight, Clock } from "lucide-react";
import { useNavigate } from "react-router";
import { fmtDate, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Card } from "../shell/kit";
import { fmtPrice } from "../shell/pairs";
import type { ScreenshotRecord } from "./api";
import type { TrendDir } from "./drawing";
import type { MarketContext } from "./marketContextTypes";

export interface MarketContextCardProps {
  screenshot: ScreenshotRecord;
  context: MarketContext | null;
}

/** An instant (UTC seconds) as local date and time. */
const instant = (seconds: number): string => {
  const d = new Date(seconds * 1000);
  return `${fmtDate(d)} · ${fmtTime(d)}`;
};

const TREND_TONE: Record<TrendDir, "bull" | "bear" | "neutral"> = { up: "bull", down: "bear", range: "neutral" };

export function MarketContextCard({ screenshot, context }: MarketContextCardProps) {
  const { t } = useT();
  const navigate = useNavigate();
  if (!context) return null;
  const names = { symbol: screenshot.symbol, tf: screenshot.timeframe };
  const goMarketData = (
    <Button size="xs" variant="ghost" icon={ArrowRight} onClick={() => navigate("/market-data")}>
      {t("patterns.goMarketData")}
    </Button>
  );

  if (context.status === "noCandles") {
    let text: string;
    if (context.reason === "before") text = t("context.noCandles.before", { ...names, time: instant(context.first) });
    else if (context.reason === "after") text = t("context.noCandles.after", { ...names, time: instant(context.last) });
    else if (context.reason === "gap") text = t("context.noCandles.gap", { ...names, from: instant(context.from), to: instant(context.to) });
    else text = t("context.noCandles.noData", names);
    return (
      <Card title={t("context.title")}>
        <div className="flex flex-col items-start gap-2" data-market-context="none">
          <p className="text-[12px] text-fg-secondary">{text}</p>
          {goMarketData}
        </div>
      </Card>
    );
  }

  const { candle, lag, trends, lastSwing } = context;
  const candleTime = new Date(candle.ts * 1000);
  const prices: [string, number][] = [
    ["context.open", candle.open],
    ["context.high", candle.high],
    ["context.low", candle.low],
    ["context.close", candle.close],
  ];
  return (
    <Card
      title={t("context.title")}
      action={<Badge>{lag > 0 ? t("context.lastCandle") : t("context.candle", { tf: screenshot.timeframe, time: fmtTime(candleTime) })}</Badge>}
    >
      <div className="flex flex-col gap-3" data-market-context="ok">
        {lag > 0 && (
          <div className="flex flex-col items-start gap-1.5 rounded-lg bg-sidebar p-2.5 text-[12px] text-fg-secondary" role="status">
            <p className="flex gap-1.5">
              <Clock size={14} className="mt-0.5 shrink-0" aria-hidden="true" />
              {t("context.partial", { time: instant(candle.ts), n: lag, tf: screenshot.timeframe })}
            </p>
            {goMarketData}
          </div>
        )}
        <dl className="grid grid-cols-4 gap-2">
          {prices.map(([key, value]) => (
            <div key={key} className="flex flex-col">
              <dt className="text-[11px] text-fg-muted">{t(key)}</dt>
              <dd className="text-[12px] font-semibold">{fmtPrice(screenshot.symbol, value)}</dd>
            </div>
          ))}
        </dl>
        {trends.length > 0 && (
          <div className="flex flex-wrap gap-1.5">
            {trends.map((entry) => (
              <Badge key={entry.timeframe} tone={TREND_TONE[entry.trend]}>
                {t(`context.trend.${entry.trend}`, { tf: entry.timeframe })}
              </Badge>
            ))}
          </div>
        )}
        {lastSwing && (
          <p className="text-[12px]">
            <span className="text-fg-muted">{t("context.lastSwing")}</span>{" "}
            <span className="font-semibold">
              {t(`context.swing.${lastSwing.label}`)} · {fmtPrice(screenshot.symbol, lastSwing.price)}
            </span>
          </p>
        )}
      </div>
    </Card>
  );
}

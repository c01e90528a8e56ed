// One past window on the patterns page: its candles and what followed them.
import { memo } from "react";
import { fmtDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import type { Candle } from "./api";
import { MiniCandleChart } from "./MiniCandleChart";
import type { PatternMatch } from "./patternSearch";
import { signedAtr } from "./patternSummary";

const OUTCOME_TONE = { continued: "bull", reversed: "bear", sideways: "neutral" } as const;

/** "Continued +1.2 ATR", "Reversed −0.8 ATR" or "Sideways". */
export function OutcomeBadge({ match }: { match: PatternMatch }) {
  const { t } = useT();
  return (
    <Badge tone={OUTCOME_TONE[match.outcome]}>
      {t(`patterns.${match.outcome}`)}
      {match.outcome !== "sideways" && ` ${signedAtr(match.move)}`}
    </Badge>
  );
}

export function matchSlice(candles: readonly Candle[], match: PatternMatch, window: number, lookAhead: number): Candle[] {
  return candles.slice(match.end - window + 1, match.end + lookAhead + 1);
}

interface PatternMatchCardProps {
  candles: readonly Candle[];
  match: PatternMatch;
  window: number;
  lookAhead: number;
  timeframe: string;
  index: number;
  onOpen: (index: number) => void;
}

// Memoised: a page of "View all" adds cards beside hundreds that stay as they were.
export const PatternMatchCard = memo(function PatternMatchCard(props: PatternMatchCardProps) {
  const { candles, match, window, lookAhead, timeframe, index, onOpen } = props;
  const { t } = useT();
  return (
    <button
      type="button"
      onClick={() => onOpen(index)}
      data-testid="match-card"
      className={cx(
        "flex flex-col gap-2 rounded-xl border bg-surface p-3 text-left transition hover:bg-hover [content-visibility:auto] [contain-intrinsic-size:auto_220px]",
        index === 0 ? "border-primary" : "border-line",
      )}
    >
      <MiniCandleChart
        candles={matchSlice(candles, match, window, lookAhead)}
        shadeFrom={window}
        shade="after"
        shadeLabel={t("patterns.after")}
        className="h-[120px] w-full"
      />
      <div className="flex flex-wrap items-center justify-between gap-x-2 gap-y-1">
        <span className="text-[13px] font-semibold whitespace-nowrap">{t("patterns.matchPct", { n: Math.round(match.similarity * 100) })}</span>
        <OutcomeBadge match={match} />
      </div>
      <span className="text-[11px] text-fg-muted">
        {fmtDate(new Date(candles[match.end].ts * 1000))} · {timeframe}
      </span>
    </button>
  );
});

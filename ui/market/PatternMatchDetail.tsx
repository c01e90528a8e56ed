// One match side by side with the current window: what followed it, why it
// matched, and the trader's own journal of that day.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { parseLocalIso, timeOfIso, toLocalIso } from "../shell/chartTime";
import { fmtDate, fmtTime, fmtWeekdayDate } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Card } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { fmtPrice, pairName } from "../shell/pairs";
import type { Candle } from "./api";
import { sessionAt } from "./levels";
import { MiniCandleChart } from "./MiniCandleChart";
import { matchSlice, OutcomeBadge } from "./PatternMatchCard";
import type { PatternSearchResult } from "./patternSearch";
import { signedAtr } from "./patternSummary";
import { tradesOfDay, type DayTrade } from "./tradesOfDay";

interface PatternMatchDetailProps {
  symbol: string;
  timeframe: string;
  candles: readonly Candle[];
  result: PatternSearchResult;
  index: number;
  window: number;
  lookAhead: number;
  onIndex: (index: number) => void;
  onClose: () => void;
}

const OUTCOME_KEYS: Record<string, { key: string; tone: "bull" | "bear" | "neutral" }> = {
  WIN: { key: "outcome.win", tone: "bull" },
  LOSS: { key: "outcome.loss", tone: "bear" },
  BE: { key: "outcome.be", tone: "neutral" },
};

const dateOf = (seconds: number) => new Date(seconds * 1000);

function Stat({ label, value, tone }: { label: string; value: ReactNode; tone?: "bull" | "bear" }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-x-3 border-b border-line py-2 whitespace-nowrap last:border-b-0">
      <span className="text-[12px] text-fg-secondary">{label}</span>
      <span className={cx("text-[13px] font-semibold", tone === "bull" && "text-bull", tone === "bear" && "text-bear")}>{value}</span>
    </div>
  );
}

function ScoreBar({ label, value }: { label: string; value: number }) {
  const pct = Math.round(value * 100);
  return (
    <div className="flex flex-col gap-1">
      <div className="flex justify-between text-[12px]">
        <span className="text-fg-secondary">{label}</span>
        <span className="font-semibold">{pct}%</span>
      </div>
      <div className="h-1.5 rounded-full bg-elevated">
        <div className="h-1.5 rounded-full bg-primary" style={{ width: `${pct}%` }} />
      </div>
    </div>
  );
}

function useDayTrades(symbol: string, day: string): DayTrade[] | null {
  const [trades, setTrades] = useState<{ day: string; list: DayTrade[] } | null>(null);
  useEffect(() => {
    let live = true;
    tradesOfDay(symbol, day).then(
      (list) => live && setTrades({ day, list }),
      () => live && setTrades({ day, list: [] }),
    );
    return () => {
      live = false;
    };
  }, [symbol, day]);
  return trades?.day === day ? trades.list : null;
}

function JournalDay({ trades }: { trades: DayTrade[] | null }) {
  const { t } = useT();
  const first = trades?.[0];
  const outcome = first?.outcome ? OUTCOME_KEYS[first.outcome] : undefined;
  return (
    <Card
      title={t("patterns.journalDay")}
      action={
        first && (
          <Badge tone={first.followedPlan ? "bull" : "bear"}>{t(first.followedPlan ? "journal.followed" : "journal.broken")}</Badge>
        )
      }
    >
      {trades === null ? null : !first ? (
        <p className="text-[13px] text-fg-secondary">{t("patterns.noTradeThatDay")}</p>
      ) : (
        <div className="flex flex-col gap-2" data-testid="day-trade">
          <div className="flex flex-wrap items-center gap-2 text-[13px]">
            <Badge tone={first.direction === "BUY" ? "bull" : "bear"}>{first.direction}</Badge>
            <span className="font-semibold">{first.setupName ?? "—"}</span>
            <span className="text-fg-secondary">
              {fmtWeekdayDate(parseLocalIso(first.openedAt))} · {timeOfIso(first.openedAt)}
            </span>
            <Badge tone={outcome?.tone ?? "neutral"}>{t(outcome?.key ?? "outcome.open")}</Badge>
          </div>
          {first.notes && (
            <p className="text-[12px] text-fg-secondary">
              <span className="font-semibold">{t("patterns.yourNote")}</span> “{first.notes}”
            </p>
          )}
          {trades.length > 1 && <p className="text-[12px] text-fg-muted">{t("patterns.moreTrades", { n: trades.length - 1 })}</p>}
        </div>
      )}
    </Card>
  );
}

export function PatternMatchDetail(props: PatternMatchDetailProps) {
  const { symbol, timeframe, candles, result, index, window, lookAhead, onIndex, onClose } = props;
  const { t } = useT();
  const match = result.matches[index];
  const end = candles[match.end];
  const anchor = candles[result.anchor];
  const endDate = dateOf(end.ts);
  const anchorDate = dateOf(anchor.ts);
  const day = toLocalIso(endDate).slice(0, 10);
  const trades = useDayTrades(symbol, day);
  const matchSession = sessionAt(end.ts);
  const nowSession = sessionAt(anchor.ts);
  const sessionName = (s: string) => t(`patterns.session.${s}`);
  const back = (
    <button type="button" onClick={onClose} className="font-semibold text-accent hover:underline">
      {t("nav.patterns")}
    </button>
  );

  return (
    <div className="flex flex-col gap-5" data-testid="match-detail" data-day={day}>
      <nav className="text-[12px] text-fg-secondary">
        {back}
        {"  ›  "}
        {symbol} · {pairName(symbol)} · {timeframe}
        {"  ›  "}
        {fmtDate(endDate)}
      </nav>
      <header className="flex items-center gap-3">
        <h1 className="flex-1 text-2xl font-bold">
          {t("patterns.matchTitle", { n: index + 1, pct: Math.round(match.similarity * 100) })}
        </h1>
        <Button size="sm" icon={ChevronLeft} disabled={index === 0} onClick={() => onIndex(index - 1)}>
          {t("patterns.previous")}
        </Button>
        <Button size="sm" disabled={index === result.matches.length - 1} onClick={() => onIndex(index + 1)}>
          {t("patterns.nextMatch")}
          <ChevronRight size={16} aria-hidden="true" />
        </Button>
      </header>

      {/* Fewer side by side in a narrow page (a larger text size). */}
      <div className="grid grid-cols-[repeat(auto-fit,minmax(18rem,1fr))] gap-5">
        <Card title={t("patterns.nowTitle")} action={<Badge>{`${fmtDate(anchorDate)} · ${fmtTime(anchorDate)}`}</Badge>}>
          <MiniCandleChart
            candles={candles.slice(result.anchor - window + 1, result.anchor + 1)}
            futureSlots={lookAhead}
            futureLabel={{ title: t("patterns.nextCandles", { n: lookAhead }), sub: t("patterns.unknown") }}
            label={`${symbol} · ${timeframe} · ${fmtDate(anchorDate)}`}
            className="h-[300px]"
          />
        </Card>
        <Card title={t("patterns.thenTitle")} action={<Badge>{`${fmtDate(endDate)} · ${fmtTime(endDate)}`}</Badge>}>
          <MiniCandleChart
            candles={matchSlice(candles, match, window, lookAhead)}
            shadeFrom={window}
            shade="after"
            shadeLabel={`${t("patterns.afterN", { n: lookAhead })} ${signedAtr(match.move)}`}
            label={`${symbol} · ${timeframe} · ${fmtDate(endDate)}`}
            className="h-[300px]"
          />
        </Card>
      </div>

      <div className="grid grid-cols-[repeat(auto-fit,minmax(16rem,1fr))] gap-5">
        <Card title={t("patterns.whatNext")} action={<OutcomeBadge match={match} />}>
          <Stat label={t("patterns.moveAfter")} value={signedAtr(match.move)} tone={match.move >= 0 ? "bull" : "bear"} />
          <Stat
            label={t("patterns.reachedIn")}
            value={
              match.peak.move > 0 ? t("patterns.candlesN", { n: match.peak.after, move: signedAtr(match.peak.move) }) : "—"
            }
          />
          <Stat label={t("patterns.maxDrawdown")} value={signedAtr(match.drawdown)} tone="bear" />
          <Stat
            label={t("patterns.priceChange")}
            value={`${fmtPrice(symbol, match.priceFrom)} → ${fmtPrice(symbol, match.priceTo)}`}
          />
          <p className="mt-2 text-[11px] text-fg-muted">
            {t(`patterns.${match.outcome}`)} · {t("patterns.atrNote")}
          </p>
        </Card>

        <Card title={t("patterns.why")} action={<Badge tone="accent">{t("patterns.overall", { n: Math.round(match.similarity * 100) })}</Badge>}>
          <div className="flex flex-col gap-3">
            <ScoreBar label={t("patterns.shape")} value={match.parts.shape} />
            <ScoreBar label={t("patterns.slope")} value={match.parts.slope} />
            <ScoreBar label={t("patterns.volatility")} value={match.parts.volatility} />
            <p className="text-[12px] text-fg-secondary">
              {t("patterns.sessionLabel")}:{" "}
              {matchSession === nowSession ? (
                <span className="font-semibold text-primary">{sessionName(matchSession)}</span>
              ) : (
                <span className="font-semibold">
                  {sessionName(matchSession)} ({t("patterns.nowIs", { s: sessionName(nowSession) })})
                </span>
              )}
            </p>
          </div>
        </Card>

        <JournalDay trades={trades} />
      </div>

      <div>
        <button type="button" onClick={onClose} className="text-[13px] font-semibold text-accent hover:underline">
          <ChevronLeft size={14} className="mr-1 inline" aria-hidden="true" />
          {t("patterns.back")}
        </button>
      </div>
    </div>
  );
}

// The journal page's AI review of the trades in view: the stored review of the
// scope, or a row to start one.
import { Sparkles, TrendingDown, TrendingUp, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { aiConfigured, providerName } from "../ai/catalogue";
import { LocalAiNote } from "../ai/LocalAiNote";
import { useAiConfig } from "../ai/settings";
import { fmtDate, fmtFixed, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, useElapsed } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import type { TradeRecord } from "./api";
import { loadLimits } from "./rules";
import { loadReview, REVIEW_MIN_CLOSED, saveReview, writeReview, type StoredFact, type StoredReview } from "./review";

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function ReviewCard({ scope, scopeLabel, trades }: { scope: string; scopeLabel: string; trades: readonly TradeRecord[] }) {
  const { t, tn } = useT();
  const config = useAiConfig();
  const [review, setReview] = useState<StoredReview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [runningSince, setRunningSince] = useState<number | null>(null);
  const seconds = useElapsed(runningSince);
  // The scope on screen: a run that ends after the scope changed is stored but not shown.
  const current = useRef(scope);
  current.current = scope;

  useEffect(() => {
    let live = true;
    setReview(null);
    setError(null);
    loadReview(scope).then(
      (stored) => live && setReview(stored),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [scope]);

  const closed = trades.filter((trade) => trade.outcome === "WIN" || trade.outcome === "LOSS").length;
  const possible = closed >= REVIEW_MIN_CLOSED;
  const running = runningSince !== null;
  const ready = aiConfigured(config);

  const run = async () => {
    if (config === null || running) return;
    const started = scope;
    setRunningSince(Date.now());
    setError(null);
    try {
      const limits = await loadLimits();
      const written = await writeReview(config, scopeLabel, trades, limits);
      await saveReview(started, written);
      if (current.current === started) setReview(written);
    } catch (failure) {
      if (current.current === started) setError(messageOf(failure));
    } finally {
      setRunningSince(null);
    }
  };

  const action = (label: string, variant: "compact" | "footer") =>
    ready ? (
      <Button
        size={variant === "compact" ? "sm" : "xs"}
        variant={variant === "compact" ? "secondary" : "ghost"}
        icon={Sparkles}
        loading={running}
        disabled={!possible}
        onClick={run}
      >
        {running ? t("review.writing", { s: seconds }) : label}
      </Button>
    ) : (
      <Link to="/settings" className="shrink-0 text-[12px] font-semibold text-primary hover:underline">
        {t("ai.setupLink")}
      </Link>
    );

  if (review === null) {
    const line = error ?? (possible ? tn("review.prompt", trades.length, { scope: scopeLabel.toLowerCase() }) : tn("review.needMore", REVIEW_MIN_CLOSED - closed));
    return (
      <section className="flex items-center gap-3 rounded-xl border border-line bg-surface px-4 py-3" data-testid="review-card">
        <ReviewIcon />
        <div className="min-w-0 flex-1">
          <p className="text-[13px] font-semibold">{t("review.title")}</p>
          <p className={cx("text-[12px]", error ? "text-bear" : "text-fg-secondary")} data-testid="review-line">
            {line}
          </p>
        </div>
        {action(error ? t("review.retry") : t("review.run"), "compact")}
      </section>
    );
  }

  const created = new Date(review.createdAt);
  const analyzed = t("review.analyzed", { when: `${fmtDate(created)} · ${fmtTime(created)}`, s: fmtFixed(review.ms / 1000, 0) });
  const stale = review.trades !== trades.length ? ` · ${t("review.stale", { n: review.trades, now: trades.length })}` : "";

  return (
    <section className="flex flex-col gap-4 rounded-xl border border-line bg-surface p-5" data-testid="review-card">
      <header className="flex flex-wrap items-center gap-2">
        <ReviewIcon />
        <h2 className="text-[15px] font-semibold">{t("review.title")}</h2>
        <Badge>{tn("review.scope", review.trades, { scope: scopeLabel })}</Badge>
        <Badge>{[providerName(review.provider), review.model].join(" · ")}</Badge>
      </header>
      <LocalAiNote kind={review.provider} />
      <p className="text-[15px] leading-relaxed font-medium" data-testid="review-headline">
        {review.headline}
      </p>
      <div className="grid grid-cols-2 gap-4">
        <FactList title={t("review.strengths")} icon={TrendingUp} tone="bull" facts={review.strengths} empty={t("review.noStrengths")} />
        <FactList title={t("review.weaknesses")} icon={TrendingDown} tone="bear" facts={review.weaknesses} empty={t("review.noWeaknesses")} />
      </div>
      {review.actions.length > 0 && (
        <div className="flex flex-col gap-2">
          <p className="text-[13px] font-semibold">{t("review.actions")}</p>
          <ol className="flex list-decimal flex-col gap-1 pl-5 text-[13px]">
            {review.actions.map((item, i) => (
              <li key={i}>{item}</li>
            ))}
          </ol>
        </div>
      )}
      {error && (
        <p className="text-[12px] text-bear" role="alert">
          {error}
        </p>
      )}
      <footer className="flex items-center gap-3 border-t border-line pt-3">
        <p className="min-w-0 flex-1 text-[12px] text-fg-muted" data-testid="review-footer">
          {`${t("review.source")} ${analyzed}${stale}`}
        </p>
        {action(t("review.rerun"), "footer")}
      </footer>
    </section>
  );
}

function ReviewIcon() {
  return (
    <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-accent-subtle text-accent" aria-hidden="true">
      <Sparkles size={16} strokeWidth={1.75} />
    </span>
  );
}

function FactList({
  title,
  icon: Icon,
  tone,
  facts,
  empty,
}: {
  title: string;
  icon: LucideIcon;
  tone: "bull" | "bear";
  facts: readonly StoredFact[];
  empty: string;
}) {
  const { t } = useT();
  return (
    <div className={cx("flex flex-col gap-2 rounded-lg p-4", tone === "bull" ? "bg-bull-subtle" : "bg-bear-subtle")}>
      <p className={cx("flex items-center gap-2 text-[13px] font-semibold", tone === "bull" ? "text-bull" : "text-bear")}>
        <Icon size={16} strokeWidth={1.75} aria-hidden="true" />
        {title}
      </p>
      {facts.length === 0 ? (
        <p className="text-[12px] text-fg-secondary">{empty}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {facts.map((fact, i) => (
            <li key={i} className="flex gap-2 text-[12px]">
              <span className={tone === "bull" ? "text-bull" : "text-bear"} aria-hidden="true">
                •
              </span>
              <span className="min-w-0">
                {fact.text}
                {fact.small && <span className="block text-fg-muted">{t("review.small")}</span>}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// /patterns: past windows of the trader's own candles shaped like the latest
// one (or one ending at a picked moment), what price did after them, a
// match's detail with that day's journal, and an AI summary of the numbers.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useAiConfig } from "../ai";
import { fmtCount, fmtDate, fmtFixed, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Card, PageHeader, Select, SkeletonBar, SkeletonPanel, StatsSkeleton } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { ALL_PAIRS, usePair } from "../shell/pairs";
import { coverageStatus, type CandleTimeframe } from "./api";
import { EmptyState } from "./EmptyState";
import { MiniCandleChart } from "./MiniCandleChart";
import { OutcomeBar } from "./OutcomeBar";
import {
  HISTORY_CHOICES,
  LOOK_AHEAD_CHOICES,
  MATCHES_SHOWN,
  PATTERNS_MIN_CANDLES,
  SIMILARITY_CHOICES,
  WINDOW_CHOICES,
  type HistoryChoice,
} from "./pageData";
import { PairTfBadge } from "./PairTfBadge";
import { PatternMatchCard } from "./PatternMatchCard";
import { PatternMatchDetail } from "./PatternMatchDetail";
import type { PatternSearchResult } from "./patternSearch";
import { PatternSummaryCard, PatternSummaryRow, usePatternSummary } from "./PatternSummaryCard";
import { signedAtr } from "./patternSummary";
import { SearchFromPicker } from "./SearchFromPicker";
import { usePatternsData, type SearchChoices } from "./usePatternsData";

const HISTORY_KEYS: Record<HistoryChoice, string> = {
  all: "patterns.historyAll",
  "1y": "patterns.history1y",
  "6m": "patterns.history6m",
};

// "View all" adds cards in pages as the list scrolls into view, drawn a few rows per frame.
const GRID_PAGE = 60;
const CARDS_PER_FRAME = 12;

const dateTime = (seconds: number) => {
  const d = new Date(seconds * 1000);
  return `${fmtDate(d)} · ${fmtTime(d)}`;
};

function StatCard({ label, value, note, tone }: { label: string; value: string; note: string; tone?: "bull" | "bear" }) {
  return (
    <Card className="flex flex-col gap-1">
      <span className="text-[12px] text-fg-secondary">{label}</span>
      <span className={cx("text-[22px] font-bold", tone === "bull" && "text-bull", tone === "bear" && "text-bear")}>{value}</span>
      <span className="text-[11px] text-fg-muted">{note}</span>
    </Card>
  );
}

function SettingList<T extends string | number>(props: {
  label: string;
  value: T;
  options: readonly T[];
  format: (option: T) => string;
  onChange: (option: T) => void;
}) {
  const { label, value, options, format, onChange } = props;
  return (
    <label className="flex items-center justify-between gap-3 text-[12px] text-fg-secondary">
      {label}
      <Select
        value={String(value)}
        aria-label={label}
        className="w-[150px]"
        onChange={(event) => onChange(options.find((o) => String(o) === event.target.value) ?? value)}
      >
        {options.map((option) => (
          <option key={String(option)} value={String(option)}>
            {format(option)}
          </option>
        ))}
      </Select>
    </label>
  );
}

/**
 * Match cards; past the first page more are asked for as the end of the list
 * comes into view. The cards of a page are drawn a few per frame, each batch
 * into the grid of its page, so that no task builds, styles and lays out a
 * whole page of cards at once.
 */
function MatchGrid(props: {
  result: PatternSearchResult;
  expanded: boolean;
  render: (index: number) => ReactNode;
}) {
  const { result, expanded, render } = props;
  const [limit, setLimit] = useState(GRID_PAGE);
  const [drawn, setDrawn] = useState(MATCHES_SHOWN);
  const sentinel = useRef<HTMLDivElement>(null);
  const total = result.matches.length;
  const wanted = expanded ? Math.min(total, limit) : Math.min(total, MATCHES_SHOWN);
  const shown = Math.min(wanted, drawn);

  // Collapsing forgets the pages scrolled through, so "View all" again starts from one page.
  useEffect(() => {
    setLimit(GRID_PAGE);
    setDrawn(MATCHES_SHOWN);
  }, [result, expanded]);
  useEffect(() => {
    if (drawn >= wanted) return;
    const frame = requestAnimationFrame(() => setDrawn((n) => n + CARDS_PER_FRAME));
    return () => cancelAnimationFrame(frame);
  }, [drawn, wanted]);
  const more = expanded && shown === wanted && shown < total;
  useEffect(() => {
    if (!more || !sentinel.current || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setLimit((n) => n + GRID_PAGE);
    });
    observer.observe(sentinel.current);
    return () => observer.disconnect();
  }, [more, shown]);

  return (
    <>
      <div className="flex flex-col gap-4">
        {Array.from({ length: Math.ceil(shown / GRID_PAGE) }, (_, page) => (
          <div key={page} className="grid grid-cols-2 gap-4 @min-[33rem]/results:grid-cols-3">
            {Array.from({ length: Math.min(GRID_PAGE, shown - page * GRID_PAGE) }, (_, i) => render(page * GRID_PAGE + i))}
          </div>
        ))}
      </div>
      {more && <div ref={sentinel} className="h-px" aria-hidden="true" />}
    </>
  );
}

export function PatternsPage() {
  const { t, tn } = useT();
  const navigate = useNavigate();
  const pair = usePair();
  const ai = useAiConfig();
  const symbol = pair.ready && pair.active !== ALL_PAIRS ? pair.active : null;
  const [moment, setMoment] = useState<number | null>(null);
  const [choices, setChoices] = useState<SearchChoices>({ window: 30, lookAhead: 12, minSimilarity: 80, history: "all" });
  const [expanded, setExpanded] = useState(false);
  const [openMatch, setOpenMatch] = useState<number | null>(null);
  const data = usePatternsData(symbol, moment, choices);
  const { timeframe, candles, anchor, state, error, counts } = data;
  const result = state.kind === "done" ? state.result : null;
  const summaryContext = useMemo(
    () =>
      symbol && timeframe && candles && result
        ? { symbol, timeframe, bars: candles, result, window: choices.window, lookAhead: choices.lookAhead, minSimilarity: choices.minSimilarity }
        : null,
    [symbol, timeframe, candles, result, choices.window, choices.lookAhead, choices.minSimilarity],
  );
  const summary = usePatternSummary(ai, summaryContext, data.resultKey);

  useEffect(() => setOpenMatch(null), [symbol]);
  useEffect(() => setOpenMatch(null), [data.resultKey]);

  const choose = <K extends keyof SearchChoices>(key: K) => (value: SearchChoices[K]) =>
    setChoices((current) => ({ ...current, [key]: value }));

  const pastData = useMemo(() => {
    if (moment === null || !candles || !timeframe || candles.length === 0) return false;
    return coverageStatus(candles[candles.length - 1].ts, timeframe, moment).kind !== "full";
  }, [moment, candles, timeframe]);

  const title = t("nav.patterns");
  if (!pair.ready || (data.loading && symbol)) {
    return (
      <div className="flex flex-col gap-6">
        <PageHeader title={title} subtitle={t("patterns.subtitle")} />
        <p role="status" className="text-[12px] text-fg-muted">
          {t("analysis.loading")}
        </p>
        <div className="flex items-start gap-5">
          <SkeletonPanel className="w-[330px] shrink-0">
            <SkeletonBar className="h-[170px] w-full" />
          </SkeletonPanel>
          <div className="flex flex-1 flex-col gap-5">
            <StatsSkeleton />
            <SkeletonBar className="h-40 w-full" />
          </div>
        </div>
      </div>
    );
  }
  if (!symbol) {
    return (
      <div className="flex flex-col gap-6">
        <PageHeader title={title} subtitle={t("patterns.subtitle")} />
        <EmptyState title={t("patterns.choosePair")} body={t("patterns.choosePairBody")} />
      </div>
    );
  }
  if (error && (!counts || (timeframe && !candles))) {
    return (
      <div className="flex flex-col gap-6">
        <PageHeader title={title} subtitle={t("patterns.subtitle")} />
        <p role="alert" className="rounded-lg bg-bear-subtle px-3 py-2.5 text-[13px] text-bear">
          {error}
        </p>
      </div>
    );
  }
  if (!timeframe || !candles || !counts) {
    return (
      <div className="flex flex-col gap-6">
        <PageHeader title={title} subtitle={t("patterns.subtitle")} />
        <EmptyState
          title={t("patterns.emptyTitle", { symbol })}
          body={t("patterns.emptyBody", { symbol, min: fmtCount(PATTERNS_MIN_CANDLES) })}
          action={
            <Button variant="primary" onClick={() => navigate("/market-data")}>
              {t("patterns.goMarketData")}
            </Button>
          }
        />
      </div>
    );
  }

  const { window, lookAhead, minSimilarity } = choices;
  if (result && openMatch !== null && openMatch < result.matches.length) {
    return (
      <PatternMatchDetail
        symbol={symbol}
        timeframe={timeframe}
        candles={candles}
        result={result}
        index={openMatch}
        window={window}
        lookAhead={lookAhead}
        onIndex={setOpenMatch}
        onClose={() => setOpenMatch(null)}
      />
    );
  }

  const anchorTs = candles[anchor].ts;
  const currentFrom = Math.max(0, anchor - window - 14);
  const matches = result?.matches ?? [];
  const total = matches.length;
  const pct = (n: number) => (total > 0 ? Math.round((n / total) * 100) : 0);

  return (
    <div className="@container flex flex-col gap-6">
      <PageHeader
        title={title}
        subtitle={t("patterns.dataSubtitle", {
          count: fmtCount(candles.length),
          tf: timeframe,
          from: fmtDate(new Date(candles[0].ts * 1000)),
          to: fmtDate(new Date(candles[candles.length - 1].ts * 1000)),
        })}
        titleExtra={<PairTfBadge symbol={symbol} timeframe={timeframe} />}
        actions={
          <SearchFromPicker
            timeframe={timeframe}
            counts={counts}
            anchorTs={anchorTs}
            picked={moment !== null}
            onApply={(tf: CandleTimeframe, picked) => {
              data.setTimeframe(tf);
              setMoment(picked);
            }}
          />
        }
      />

      {/* Narrower than both columns (a larger text size), the left one's cards go side by side above the results. */}
      <div className="flex flex-col gap-5 @min-[54rem]:flex-row @min-[54rem]:items-start">
        <div className="grid grid-cols-2 items-start gap-5 @min-[54rem]:flex @min-[54rem]:w-[330px] @min-[54rem]:shrink-0 @min-[54rem]:flex-col">
          <Card
            title={t("patterns.current")}
            action={
              <span className="rounded bg-accent-subtle px-1.5 py-0.5 text-[11px] font-semibold text-accent">
                {moment === null ? t("patterns.now") : fmtDate(new Date(anchorTs * 1000))}
              </span>
            }
          >
            <MiniCandleChart
              candles={candles.slice(currentFrom, anchor + 1)}
              shadeFrom={Math.min(15, anchor - window + 1)}
              label={`${symbol} · ${timeframe}`}
              className="h-[170px]"
            />
            <p className="mt-2 text-[11px] text-fg-muted">{t("patterns.currentNote", { n: window })}</p>
          </Card>

          <Card title={t("patterns.settings")}>
            <div className="flex flex-col gap-2.5">
              <SettingList
                label={t("patterns.window")}
                value={window}
                options={WINDOW_CHOICES}
                format={(n) => tn("patterns.candles", n)}
                onChange={choose("window")}
              />
              <SettingList
                label={t("patterns.lookAhead")}
                value={lookAhead}
                options={LOOK_AHEAD_CHOICES}
                format={(n) => tn("patterns.candles", n)}
                onChange={choose("lookAhead")}
              />
              <SettingList
                label={t("patterns.minSimilarity")}
                value={minSimilarity}
                options={SIMILARITY_CHOICES}
                format={(n) => `${n}%`}
                onChange={choose("minSimilarity")}
              />
              <SettingList
                label={t("patterns.history")}
                value={choices.history}
                options={HISTORY_CHOICES}
                format={(h) => t(HISTORY_KEYS[h])}
                onChange={choose("history")}
              />
              <dl className="mt-2 flex flex-col gap-1.5 border-t border-line pt-3 text-[12px]">
                <div className="flex justify-between gap-2">
                  <dt className="text-fg-secondary">{t("patterns.dataSource")}</dt>
                  <dd>{t("patterns.dataSourceValue", { tf: timeframe })}</dd>
                </div>
                <div className="flex justify-between gap-2">
                  <dt className="text-fg-secondary">{t("patterns.method")}</dt>
                  <dd>{t("patterns.methodValue")}</dd>
                </div>
                <div className="flex justify-between gap-2">
                  <dt className="text-fg-secondary">{t("patterns.searched")}</dt>
                  <dd data-testid="searched">
                    {state.kind === "running"
                      ? t("analysis.searchingPatterns")
                      : result
                        ? t("patterns.searchedValue", {
                            n: fmtCount(result.windowsSearched),
                            s: fmtFixed(result.ms / 1000, 2),
                          })
                        : "—"}
                  </dd>
                </div>
              </dl>
            </div>
          </Card>
        </div>

        <div className="flex min-w-0 flex-1 flex-col gap-5 @container/results">
          {error && (
            <p role="alert" className="rounded-lg bg-bear-subtle px-3 py-2.5 text-[13px] text-bear">
              {error}
            </p>
          )}
          {moment !== null && pastData && (
            <p className="rounded-lg bg-sidebar px-3 py-2.5 text-[12px] text-fg-secondary" data-testid="past-data">
              {t("patterns.pastData", { symbol, tf: timeframe, edge: dateTime(anchorTs), picked: dateTime(moment) })}{" "}
              <button type="button" className="font-semibold underline" onClick={() => navigate("/market-data")}>
                {t("patterns.goMarketData")}
              </button>
            </p>
          )}

          {state.kind === "running" && (
            <div className="flex flex-col gap-4">
              <p role="status" className="text-[12px] text-fg-muted">
                {t("analysis.searchingPatterns")}
              </p>
              <StatsSkeleton />
            </div>
          )}
          {(state.kind === "tooEarly" || state.kind === "failed") && (
            <Card>
              <p className="text-[13px] text-fg-secondary">{t("patterns.tooEarly")}</p>
            </Card>
          )}

          {result && (
            <>
              <div className="grid grid-cols-2 gap-4 @min-[34rem]/results:grid-cols-4" data-testid="pattern-stats">
                <StatCard label={t("patterns.found")} value={fmtCount(total)} note={t("patterns.foundNote", { n: minSimilarity })} />
                <StatCard
                  label={t("patterns.continued")}
                  value={`${pct(result.counts.continued)}%`}
                  note={t("patterns.ofMatches", { n: result.counts.continued, total })}
                  tone="bull"
                />
                <StatCard
                  label={t("patterns.reversed")}
                  value={`${pct(result.counts.reversed)}%`}
                  note={t("patterns.ofMatches", { n: result.counts.reversed, total })}
                  tone="bear"
                />
                <StatCard
                  label={t("patterns.avgMove")}
                  value={result.avgMove === null ? "—" : signedAtr(result.avgMove)}
                  note={t("patterns.overNext", { n: lookAhead })}
                  tone={result.avgMove === null ? undefined : result.avgMove >= 0 ? "bull" : "bear"}
                />
              </div>

              {total === 0 ? (
                <Card>
                  <p className="text-[13px] text-fg-secondary">{t("patterns.noMatches", { n: minSimilarity })}</p>
                </Card>
              ) : (
                <>
                  <Card
                    title={t("patterns.whatNext")}
                    action={
                      <span className="rounded bg-elevated px-1.5 py-0.5 text-[11px] font-semibold text-fg-secondary">
                        {t("patterns.nextCandles", { n: lookAhead })}
                      </span>
                    }
                  >
                    <OutcomeBar counts={result.counts} className="h-3" />
                    <div className="mt-2 flex flex-wrap gap-4 text-[12px] text-fg-secondary">
                      <span className="text-bull">
                        {t(result.direction === -1 ? "patterns.continuedDown" : "patterns.continuedUp")} · {result.counts.continued}
                      </span>
                      <span className="text-bear">
                        {t("patterns.reversed")} · {result.counts.reversed}
                      </span>
                      <span>
                        {t("patterns.sideways")} · {result.counts.sideways}
                      </span>
                    </div>
                    <PatternSummaryRow ai={ai} state={summary.state} onRequest={summary.request} />
                  </Card>
                  <PatternSummaryCard ai={ai} state={summary.state} onRequest={summary.request} />

                  <div className="flex items-center justify-between">
                    <h2 className="text-[15px] font-semibold">{t("patterns.topMatches")}</h2>
                    {total > MATCHES_SHOWN && (
                      <button
                        type="button"
                        className="text-[12px] font-semibold text-accent hover:underline"
                        onClick={() => setExpanded((e) => !e)}
                      >
                        {expanded ? t("patterns.showTop") : t("patterns.viewAll", { n: fmtCount(total) })}
                      </button>
                    )}
                  </div>
                  <MatchGrid
                    result={result}
                    expanded={expanded}
                    render={(i) => (
                      <PatternMatchCard
                        key={matches[i].end}
                        candles={candles}
                        match={matches[i]}
                        window={window}
                        lookAhead={lookAhead}
                        timeframe={timeframe}
                        index={i}
                        onOpen={setOpenMatch}
                      />
                    )}
                  />
                  <p className="text-[11px] leading-relaxed text-fg-muted">{t("patterns.disclaimer")}</p>
                </>
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}

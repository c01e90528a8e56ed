// /ai: the structure, levels and momentum of the active pair at its latest
// candle or at a picked screenshot's moment, computed from the imported
// candles; the AI only puts the facts into words.
import { Images, Sparkles } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";
import { aiConfigured, useAiConfig } from "../ai";
import { parseLocalIso, timeOfIso, toLocalIso } from "../shell/chartTime";
import { fmtDate, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Card, PageHeader, SkeletonBar, SkeletonPanel } from "../shell/kit";
import { ALL_PAIRS, fmtPrice, usePair } from "../shell/pairs";
import type { ScreenshotRecord } from "../timeline/api";
import { TimelinePicker } from "../timeline/TimelinePicker";
import { analysisFacts, watchRows } from "./analysisFacts";
import { explainAnalysis } from "./analysisExplain";
import { AnalysisSide, type ExplanationState } from "./AnalysisSide";
import { ElapsedText } from "./ElapsedText";
import { EmptyState } from "./EmptyState";
import type { Candle } from "./api";
import type { CandleAnalysis } from "./levels";
import { MiniCandleChart, type ChartLevel } from "./MiniCandleChart";
import { ANALYSIS_CHART_CANDLES } from "./pageData";
import { PairTfBadge } from "./PairTfBadge";
import { useAnalysisData } from "./useAnalysisData";

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

const dateTime = (seconds: number) => {
  const d = new Date(seconds * 1000);
  return `${fmtDate(d)} · ${fmtTime(d)}`;
};

const chartTimeText = (chartTime: string) => `${fmtDate(parseLocalIso(chartTime))} · ${timeOfIso(chartTime)}`;

export function chartLevels(analysis: CandleAnalysis, symbol: string, t: (key: string, vars?: Record<string, string>) => string): ChartLevel[] {
  const price = (value: number) => fmtPrice(symbol, value);
  const { watch } = analysis;
  if (watch.trend === "range") {
    return [
      { kind: "line", from: watch.high, tone: "neutral", label: t("analysis.chart.rangeHigh", { price: price(watch.high) }) },
      { kind: "line", from: watch.low, tone: "neutral", label: t("analysis.chart.rangeLow", { price: price(watch.low) }) },
    ];
  }
  const levels: ChartLevel[] = [];
  if (watch.above) {
    levels.push({
      kind: "band",
      from: watch.above.low,
      to: watch.above.high,
      tone: "bear",
      label: t("analysis.chart.resistance", { a: price(watch.above.low), b: price(watch.above.high) }),
    });
  }
  if (watch.below) {
    levels.push({
      kind: "band",
      from: watch.below.low,
      to: watch.below.high,
      tone: "bull",
      label: t("analysis.chart.support", { a: price(watch.below.low), b: price(watch.below.high) }),
    });
  }
  if (watch.structureLevel !== null) {
    levels.push({
      kind: "line",
      from: watch.structureLevel,
      tone: "neutral",
      label: t(watch.trend === "up" ? "analysis.chart.hl" : "analysis.chart.lh", { price: price(watch.structureLevel) }),
    });
  }
  return levels;
}

function AnalysisSkeleton({ title, subtitle }: { title: string; subtitle: string }) {
  const { t } = useT();
  return (
    <div className="flex flex-col gap-6">
      <PageHeader
        title={title}
        subtitle={subtitle}
        actions={
          <div className="flex gap-2">
            <Button icon={Images} disabled>
              {t("analysis.chooseScreenshot")}
            </Button>
            <Button variant="primary" icon={Sparkles} disabled>
              {t("patterns.ai.explain")}
            </Button>
          </div>
        }
      />
      <div className="flex items-start gap-5">
        <SkeletonPanel className="flex-1">
          <p role="status" className="text-[12px] text-fg-muted">
            {t("analysis.loading")}
          </p>
          <SkeletonBar className="h-[560px] w-full" />
        </SkeletonPanel>
        <div className="flex w-[400px] max-w-[42%] shrink-0 flex-col gap-5">
          <SkeletonPanel>
            <SkeletonBar className="h-5 w-1/2" />
            <SkeletonBar className="h-16 w-full" />
          </SkeletonPanel>
          <SkeletonPanel>
            <SkeletonBar className="h-5 w-2/5" />
            <SkeletonBar className="h-12 w-full" />
          </SkeletonPanel>
        </div>
      </div>
    </div>
  );
}

export function AnalysisPage() {
  const { t } = useT();
  const navigate = useNavigate();
  const pair = usePair();
  const ai = useAiConfig();
  const symbol = pair.ready && pair.active !== ALL_PAIRS ? pair.active : null;
  const [fatal, setFatal] = useState<{ error: unknown } | null>(null);
  const [pick, setPick] = useState<ScreenshotRecord | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [explanation, setExplanation] = useState<ExplanationState>({ kind: "idle" });
  const explainRun = useRef(0);
  const onFatal = useCallback((error: unknown) => setFatal({ error }), []);
  const data = useAnalysisData(symbol, pick, onFatal);
  const { analysis, timeframe, candles, anchor, status, patterns } = data;

  useEffect(() => setPick(null), [symbol]);
  useEffect(() => {
    explainRun.current += 1;
    setExplanation({ kind: "idle" });
  }, [analysis]);

  const facts = useMemo(
    () => (analysis && symbol && timeframe ? analysisFacts(analysis, symbol, timeframe, data.higherTimeframe) : []),
    // The facts follow the language too (the page is rebuilt on a change of it).
    [analysis, symbol, timeframe, data.higherTimeframe],
  );
  const rows = useMemo(() => (analysis && symbol ? watchRows(analysis, symbol) : []), [analysis, symbol]);

  if (fatal) throw fatal.error;

  const title = t("nav.ai");
  const subtitle = t("analysis.subtitle");
  if (!pair.ready) return <AnalysisSkeleton title={title} subtitle={subtitle} />;
  if (!symbol) {
    return (
      <div className="flex flex-col gap-6">
        <PageHeader title={title} subtitle={subtitle} />
        <EmptyState title={t("analysis.choosePair")} body={t("analysis.choosePairBody")} />
      </div>
    );
  }
  if (data.loading) return <AnalysisSkeleton title={title} subtitle={subtitle} />;
  if (!timeframe) {
    return (
      <div className="flex flex-col gap-6">
        <PageHeader title={title} subtitle={subtitle} />
        <EmptyState
          title={t("analysis.emptyTitle", { symbol })}
          body={t("analysis.emptyBody", { symbol })}
          action={
            <Button variant="primary" onClick={() => navigate("/market-data")}>
              {t("patterns.goMarketData")}
            </Button>
          }
        />
      </div>
    );
  }

  const searching = patterns.kind === "running";
  const configured = aiConfigured(ai);
  const explain = () => {
    if (!analysis || !ai || !configured || searching) return;
    const run = ++explainRun.current;
    const start = Date.now();
    setExplanation({ kind: "loading", start });
    explainAnalysis(ai, {
      a: analysis,
      symbol,
      tf: timeframe,
      facts,
      rows,
      patterns: patterns.kind === "done" ? patterns.result : null,
      timestamp: candles[anchor].ts,
      lag: status.kind === "partial" ? status.lag : 0,
    }).then(
      ({ explanation: text }) => run === explainRun.current && setExplanation({ kind: "done", text, ms: Date.now() - start }),
      (error) => run === explainRun.current && setExplanation({ kind: "error", message: messageOf(error) }),
    );
  };

  const header = (
    <PageHeader
      title={title}
      subtitle={subtitle}
      titleExtra={<PairTfBadge symbol={symbol} timeframe={timeframe} />}
      actions={
        <div className="flex gap-2">
          <Button icon={Images} onClick={() => setPickerOpen(true)}>
            {t("analysis.chooseScreenshot")}
          </Button>
          <Button
            variant="primary"
            icon={Sparkles}
            disabled={!configured || searching || !analysis}
            loading={explanation.kind === "loading"}
            title={!configured ? t("rules.generateNotReady") : searching ? t("analysis.searchingPatterns") : undefined}
            onClick={explain}
          >
            {explanation.kind === "loading" ? <ElapsedText start={explanation.start} textKey="analysis.explaining" /> : t("patterns.ai.explain")}
          </Button>
        </div>
      }
    />
  );

  const picker = pickerOpen && (
    <TimelinePicker
      symbol={symbol}
      around={toLocalIso(new Date())}
      excludeIds={[]}
      single
      onClose={() => setPickerOpen(false)}
      onPick={(shots) => {
        setPickerOpen(false);
        const shot = shots[0];
        if (!shot) return;
        if (shot.timeframe !== timeframe && data.usable(shot.timeframe)) data.setTimeframe(shot.timeframe as typeof timeframe);
        setPick(shot);
      }}
    />
  );

  if (!analysis) {
    // Too few candles before the picked moment to read anything.
    return (
      <div className="flex flex-col gap-6">
        {header}
        {picker}
      </div>
    );
  }

  const anchorCandle = candles[anchor];
  const anchorDate = new Date(anchorCandle.ts * 1000);
  const first = candles[0];
  const last = candles[candles.length - 1];
  const shown: Candle[] = candles.slice(Math.max(0, anchor - ANALYSIS_CHART_CANDLES + 1), anchor + 1);
  const covered = status.kind === "ok" || status.kind === "partial";
  const marketDataLink = (
    <Link to="/market-data" className="font-semibold underline">
      {t("patterns.goMarketData")}
    </Link>
  );

  return (
    <div className="flex flex-col gap-6">
      {header}
      {picker}
      <div className="flex items-start gap-5">
        <Card
          className="min-w-0 flex-1"
          title={`${symbol} · ${timeframe} — ${fmtDate(anchorDate)} · ${fmtTime(anchorDate)}`}
          action={
            <div className="flex items-center gap-2">
              {pick && (
                <button type="button" className="text-[12px] font-semibold text-accent hover:underline" onClick={() => setPick(null)}>
                  {t("patterns.useLatest")}
                </button>
              )}
              {pick && covered ? (
                <span className="inline-flex items-center gap-1.5 rounded-md bg-elevated py-0.5 pr-2 pl-0.5 text-[11px] font-semibold">
                  <img src={pick.url} alt="" className="h-5 w-8 rounded object-cover" />
                  {t("analysis.fromShotAt", { time: chartTimeText(pick.chartTime) })}
                </span>
              ) : (
                <Badge>{t("analysis.latestCandle")}</Badge>
              )}
            </div>
          }
        >
          {pick && status.kind === "partial" && (
            <p className="mb-3 rounded-lg bg-sidebar px-3 py-2 text-[12px] text-fg-secondary">
              {t("analysis.shotPartial", {
                shot: chartTimeText(pick.chartTime),
                edge: dateTime(last.ts),
                n: status.lag,
                symbol,
                tf: timeframe,
              })}{" "}
              {marketDataLink}
            </p>
          )}
          {pick && (status.kind === "before" || status.kind === "after") && (
            <p className="mb-3 rounded-lg bg-bear-subtle px-3 py-2 text-[12px] text-bear">
              {t(status.kind === "before" ? "analysis.shotBefore" : "analysis.shotAfter", {
                shot: chartTimeText(pick.chartTime),
                edge: dateTime(status.kind === "before" ? first.ts : last.ts),
                symbol,
                tf: timeframe,
              })}{" "}
              {marketDataLink}
            </p>
          )}
          <MiniCandleChart
            candles={shown}
            levels={chartLevels(analysis, symbol, t)}
            className="h-[560px]"
          />
          <div className="mt-3 flex flex-wrap gap-2">
            {analysis.watch.trend !== "range" && (
              <>
                <Badge tone="bull">{t("analysis.legend.support")}</Badge>
                <Badge tone="bear">{t("analysis.legend.resistance")}</Badge>
              </>
            )}
            <Badge>{t("analysis.legend.source")}</Badge>
          </div>
        </Card>
        <AnalysisSide
          analysis={analysis}
          facts={facts}
          rows={rows}
          ai={ai}
          explanation={explanation}
          patterns={patterns}
        />
      </div>
    </div>
  );
}


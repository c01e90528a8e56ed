// The analysis page's right column: the structure with its fact lines and the
// AI's wording of them, the levels to watch, and the similar past windows.
import { LoaderCircle } from "lucide-react";
import { Link, useNavigate } from "react-router";
import { aiConfigured, LocalAiNote, providerName, type AiConfig } from "../ai";
import { useT } from "../shell/i18n/i18n";
import { Button, Card, SkeletonBar } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import type { WatchRow } from "./analysisFacts";
import { TREND_LABEL_KEYS, type CandleAnalysis } from "./levels";
import { ElapsedText } from "./ElapsedText";
import { OutcomeBar } from "./OutcomeBar";
import type { PatternState } from "./useAnalysisData";

export type ExplanationState =
  | { kind: "idle" }
  | { kind: "loading"; start: number }
  | { kind: "done"; text: string; ms: number }
  | { kind: "error"; message: string };

const TREND_TONE = { up: "text-bull", down: "text-bear", range: "text-fg" } as const;
const ROW_TONE = { bull: "text-bull", bear: "text-bear" } as const;

interface AnalysisSideProps {
  analysis: CandleAnalysis;
  facts: readonly string[];
  rows: readonly WatchRow[];
  ai: AiConfig | null;
  explanation: ExplanationState;
  patterns: PatternState;
}

function AiBox({ ai, explanation }: { ai: AiConfig | null; explanation: ExplanationState }) {
  const { t } = useT();
  const configured = aiConfigured(ai);
  let body;
  if (explanation.kind === "done" && configured) {
    body = (
      <>
        <p className="text-[13px] whitespace-pre-line text-fg" data-testid="ai-explanation">
          {explanation.text}
        </p>
        <p className="mt-2 text-[11px] text-fg-muted">
          {[providerName(ai.kind), ai.model, t("analysis.factsOnly"), `${Math.round(explanation.ms / 1000)}s`].join(" · ")}
        </p>
        <div className="mt-2">
          <LocalAiNote kind={ai.kind} />
        </div>
      </>
    );
  } else if (explanation.kind === "error") {
    body = <p className="text-[13px] text-bear">{explanation.message}</p>;
  } else if (explanation.kind === "loading") {
    body = (
      <p className="flex items-center gap-2 text-[13px] text-fg-secondary">
        <LoaderCircle size={14} className="animate-spin" aria-hidden="true" />
        <ElapsedText start={explanation.start} textKey="analysis.explaining" />
      </p>
    );
  } else if (configured) {
    body = <p className="text-[13px] text-fg-muted">{t("analysis.explainHint")}</p>;
  } else {
    body = (
      <p className="text-[13px] text-fg-muted">
        {t("analysis.connectHint")}{" "}
        <Link to="/settings" className="font-semibold text-accent hover:underline">
          {t("ai.setupLink")}
        </Link>
      </p>
    );
  }
  return (
    <div className="mt-4 rounded-lg border border-line p-3">
      <h3 className="mb-2 text-[11px] font-semibold tracking-wide text-fg-muted uppercase">{t("analysis.aiExplanation")}</h3>
      {body}
    </div>
  );
}

function PatternsCardBody({ patterns }: { patterns: PatternState }) {
  const { t } = useT();
  if (patterns.kind === "running") {
    return (
      <div className="flex flex-col gap-2">
        <p className="text-[13px] text-fg-secondary">{t("analysis.searchingPatterns")}</p>
        <SkeletonBar className="h-2 w-full" />
      </div>
    );
  }
  if (patterns.kind === "off") return <p className="text-[13px] text-fg-secondary">{t("analysis.patternsNeedChartTime")}</p>;
  if (patterns.kind === "none") return <p className="text-[13px] text-fg-secondary">{t("analysis.noPatterns")}</p>;
  const { counts, matches } = patterns.result;
  if (matches.length === 0) return <p className="text-[13px] text-fg-secondary">{t("analysis.noSimilarWindows", { n: 80 })}</p>;
  return (
    <div className="flex flex-col gap-2">
      <p className="text-[13px] text-fg">
        {t("analysis.patternsSplit", { c: counts.continued, v: counts.reversed, s: counts.sideways, n: matches.length })}
      </p>
      <OutcomeBar counts={counts} />
      <p className="text-[11px] text-fg-muted">{t("analysis.patternsNote")}</p>
    </div>
  );
}

export function AnalysisSide({ analysis, facts, rows, ai, explanation, patterns }: AnalysisSideProps) {
  const { t } = useT();
  const navigate = useNavigate();
  return (
    <div className="flex w-[400px] max-w-[42%] shrink-0 flex-col gap-5">
      <Card title={t("analysis.trendRead")}>
        <p className={cx("text-[20px] font-bold", TREND_TONE[analysis.main.trend])} data-testid="trend-label">
          {t(TREND_LABEL_KEYS[analysis.main.trend])}
        </p>
        <ul className="mt-2 flex list-disc flex-col gap-1 pl-5 text-[13px] text-fg-secondary" data-testid="analysis-facts">
          {facts.map((fact) => (
            <li key={fact}>{fact}</li>
          ))}
        </ul>
        <AiBox ai={ai} explanation={explanation} />
      </Card>

      <Card title={t("analysis.scenarios")}>
        <dl className="flex flex-col gap-2" data-testid="watch-rows">
          {rows.map((row) => (
            <div key={row.label} className="flex flex-col gap-0.5 border-b border-line pb-2 last:border-b-0">
              <dt className="text-[11px] font-semibold text-fg-muted">{row.label}</dt>
              <dd className={cx("text-[13px]", row.tone ? ROW_TONE[row.tone] : "text-fg")}>{row.value}</dd>
            </div>
          ))}
        </dl>
        <p className="mt-3 text-[11px] text-fg-muted">{t("analysis.watch.note")}</p>
        <Button size="sm" className="mt-3 w-full" onClick={() => navigate("/journal/new")}>
          {t("analysis.openChecklist")}
        </Button>
      </Card>

      <Card
        title={t("analysis.patternsSay")}
        action={
          <Link to="/patterns" className="text-[12px] font-semibold text-accent hover:underline">
            {t("analysis.view")}
          </Link>
        }
      >
        <PatternsCardBody patterns={patterns} />
      </Card>

      <p className="text-[11px] leading-relaxed text-fg-muted">{t("analysis.disclaimer")}</p>
    </div>
  );
}

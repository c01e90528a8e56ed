// The AI summary of a pattern search: the row that asks for it and the card
// that shows it (the points are always the page's own fact lines).
import { Sparkles } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { aiConfigured, LocalAiNote, providerName, type AiConfig } from "../ai";
import { useT } from "../shell/i18n/i18n";
import { Button, Card } from "../shell/kit";
import { ElapsedText } from "./ElapsedText";
import { explainPatterns, type PatternSearchContext, type PatternSummary } from "./patternSummary";

export type SummaryState =
  | { kind: "idle" }
  | { kind: "loading"; start: number }
  | { kind: "done"; summary: PatternSummary; ms: number }
  | { kind: "error"; message: string };

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

/** The summary of the result shown; a new result (`resultKey`) drops the old summary and any late answer. */
export function usePatternSummary(ai: AiConfig | null, context: PatternSearchContext | null, resultKey: string) {
  const [state, setState] = useState<SummaryState>({ kind: "idle" });
  const run = useRef(0);
  useEffect(() => {
    run.current += 1;
    setState({ kind: "idle" });
  }, [resultKey]);
  const request = useCallback(() => {
    if (!ai || !aiConfigured(ai) || !context) return;
    const mine = ++run.current;
    const start = Date.now();
    setState({ kind: "loading", start });
    explainPatterns(ai, context).then(
      (summary) => mine === run.current && setState({ kind: "done", summary, ms: Date.now() - start }),
      (error) => mine === run.current && setState({ kind: "error", message: messageOf(error) }),
    );
  }, [ai, context]);
  return { state, request };
}

export function PatternSummaryRow({ ai, state, onRequest }: { ai: AiConfig | null; state: SummaryState; onRequest: () => void }) {
  const { t } = useT();
  if (state.kind === "done") return null;
  const configured = aiConfigured(ai);
  let text;
  if (state.kind === "loading") text = <ElapsedText start={state.start} textKey="patterns.ai.writing" />;
  else if (state.kind === "error") text = <span className="text-bear">{state.message}</span>;
  else text = t(configured ? "patterns.ai.prompt" : "patterns.ai.connect");
  return (
    <div className="mt-4 flex items-center gap-3 rounded-lg bg-sidebar px-3 py-2.5" data-testid="summary-row">
      <p className="flex-1 text-[12px] text-fg-secondary">{text}</p>
      {configured ? (
        <Button size="sm" variant="primary" icon={Sparkles} loading={state.kind === "loading"} onClick={onRequest}>
          {t(state.kind === "error" ? "patterns.ai.retry" : "patterns.ai.explain")}
        </Button>
      ) : (
        <Link to="/settings" className="text-[12px] font-semibold text-accent hover:underline">
          {t("ai.setupLink")}
        </Link>
      )}
    </div>
  );
}

export function PatternSummaryCard({ ai, state, onRequest }: { ai: AiConfig | null; state: SummaryState; onRequest: () => void }) {
  const { t } = useT();
  if (state.kind !== "done" || !ai) return null;
  const { summary, ms } = state;
  const credit = [
    ai.kind !== "none" ? providerName(ai.kind) : null,
    ai.model,
    t("patterns.ai.source"),
    `${Math.round(ms / 1000)}s`,
  ].filter((part): part is string => Boolean(part));
  return (
    <Card
      title={t("patterns.ai.title")}
      action={
        <Button size="xs" variant="ghost" icon={Sparkles} onClick={onRequest}>
          {t("gen.regenerate")}
        </Button>
      }
    >
      <div className="flex flex-col gap-3" data-testid="pattern-summary">
        <p className="text-[14px] font-semibold">{summary.headline}</p>
        <ul className="flex list-disc flex-col gap-1 pl-5 text-[13px] text-fg-secondary">
          {summary.points.map((point) => (
            <li key={point}>{point}</li>
          ))}
        </ul>
        {summary.caution.trim() !== "" && (
          <p className="rounded-lg bg-accent-subtle px-3 py-2 text-[12px] text-accent">{summary.caution}</p>
        )}
        <p className="text-[11px] text-fg-muted">{credit.join(" · ")}</p>
        <LocalAiNote kind={ai.kind} />
      </div>
    </Card>
  );
}

import { Check, Lock, Target } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Input, Modal } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { loadChecklistContext, type ChecklistChecks, type ChecklistContext, type ChecklistResult } from "./checklist";
import { loggingLocked, lossLimitHit, tradeLimitHit, type DailyLimits } from "./dailyLimits";
import type { RuleRecord } from "./rules";

export interface PreTradeChecklistProps {
  symbol: string;
  initial?: ChecklistContext;
  onCancel: () => void;
  onContinue: (result: ChecklistResult) => void;
}

const SUBMIT_DELAY_MS = 500;

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function PreTradeChecklist({ symbol, initial, onCancel, onContinue }: PreTradeChecklistProps) {
  const { t, tn } = useT();
  const [rules, setRules] = useState<RuleRecord[] | null>(initial?.rules ?? null);
  const [limits, setLimits] = useState<DailyLimits | null>(initial?.limits ?? null);
  const [checks, setChecks] = useState<ChecklistChecks>(initial?.draft ?? {});
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState<"continue" | "override" | null>(null);
  const submitted = useRef(false);
  const continueRef = useRef(onContinue);
  continueRef.current = onContinue;

  useEffect(() => {
    if (initial) return;
    let live = true;
    loadChecklistContext().then(
      (context) => {
        if (!live) return;
        setChecks(context.draft);
        setRules(context.rules);
        setLimits(context.limits);
      },
      (failure) => live && setError(messageOf(failure)),
    );
    return () => {
      live = false;
    };
    // Loads once when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const list = rules ?? [];
  const met = list.filter((rule) => checks[rule.id] === true).length;
  const total = list.length;
  const missing = list.filter((rule) => rule.required && checks[rule.id] !== true).length;
  const locked = limits !== null && loggingLocked(limits);
  const percent = total === 0 ? 0 : Math.round((met / total) * 100);
  const trimmedReason = reason.trim();
  const showOverride = missing > 0 && !locked;

  const submit = (kind: "continue" | "override") => {
    if (submitted.current) return;
    submitted.current = true;
    setSubmitting(kind);
    const result: ChecklistResult = {
      checks: Object.fromEntries(list.map((rule) => [String(rule.id), checks[rule.id] === true])),
      followedPlan: kind === "continue",
      overrideReason: kind === "override" ? trimmedReason : null,
    };
    setTimeout(() => continueRef.current(result), SUBMIT_DELAY_MS);
  };

  const canContinue = rules !== null && !locked && missing === 0 && submitting === null;
  const canOverride = showOverride && trimmedReason !== "" && submitting === null;

  const toggle = (rule: RuleRecord) => {
    if (locked || submitting !== null) return;
    setChecks((current) => ({ ...current, [rule.id]: current[rule.id] !== true }));
  };

  const status = locked ? (
    <>
      <Lock size={16} aria-hidden="true" />
      {limits && lossLimitHit(limits) ? t("checklist.lockedLoss") : t("checklist.lockedTrade")}
    </>
  ) : missing > 0 ? (
    <>
      <Lock size={16} aria-hidden="true" />
      {tn("checklist.notMet", missing)}
    </>
  ) : rules !== null ? (
    <>
      <Check size={16} aria-hidden="true" />
      {t("checklist.allMet")}
    </>
  ) : null;

  return (
    <Modal
      title={t("checklist.title")}
      subtitle={t("checklist.subtitle")}
      icon={Target}
      width={560}
      onClose={() => {
        if (submitting === null) onCancel();
      }}
      footer={
        <div className="flex w-full flex-col gap-3">
          <div
            role="status"
            data-testid="checklist-status"
            className={cx("flex min-h-5 items-center gap-2 text-[12px] font-medium", locked || missing > 0 ? "text-bear" : "text-bull")}
          >
            {status}
          </div>
          {/* With a rule not met, the other way on stands right under the status that names it,
              in the footer: however long the rule list, it is never scrolled out of sight. */}
          {showOverride && (
            <div className="flex flex-col gap-2">
              <span className="text-[12px] text-fg-secondary">{t("checklist.overrideReason")}</span>
              <div className="flex gap-2">
                <Input
                  value={reason}
                  aria-label={t("checklist.overrideReason")}
                  placeholder={t("checklist.overridePlaceholder")}
                  onChange={(event) => setReason(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter" && canOverride) submit("override");
                  }}
                />
                <Button variant="ghost" disabled={!canOverride} loading={submitting === "override"} onClick={() => submit("override")}>
                  {t("checklist.logAnyway")}
                </Button>
              </div>
            </div>
          )}
          <div className="flex justify-end gap-3">
            <Button variant="ghost" disabled={submitting !== null} onClick={onCancel}>
              {t("common.cancel")}
            </Button>
            <Button variant="primary" disabled={!canContinue} loading={submitting === "continue"} onClick={() => submit("continue")}>
              {t("checklist.continue")}
            </Button>
          </div>
        </div>
      }
    >
      <div className="flex flex-wrap gap-2">
        <Badge>{symbol}</Badge>
        {limits && (
          <>
            <Badge tone={tradeLimitHit(limits) ? "bear" : "neutral"}>
              {t("checklist.tradesToday", { n: limits.trades, max: limits.maxTrades })}
            </Badge>
            <Badge tone={lossLimitHit(limits) ? "bear" : "accent"}>
              {t("checklist.lossesToday", { n: limits.losses, max: limits.maxLosses })}
            </Badge>
          </>
        )}
      </div>
      {error !== null && (
        <p role="alert" className="text-[12px] text-bear">
          {error}
        </p>
      )}
      {rules !== null && (
        <div className="flex flex-col gap-2">
          {list.length === 0 && <p className="text-[13px] text-fg-secondary">{t("checklist.noRules")}</p>}
          {list.map((rule) => {
            const ticked = checks[rule.id] === true;
            return (
              <label
                key={rule.id}
                className={cx(
                  "flex h-11 items-center gap-3 rounded-lg border px-3 text-[13px]",
                  ticked ? "border-bull" : "border-line",
                  locked ? "pointer-events-none opacity-50" : "cursor-pointer",
                )}
              >
                <input
                  type="checkbox"
                  checked={ticked}
                  disabled={locked}
                  onChange={() => toggle(rule)}
                  className="h-4 w-4 accent-[var(--color-bull)]"
                />
                <span className="min-w-0 flex-1 truncate">{rule.text}</span>
                {!rule.required && <span className="text-[11px] text-fg-muted">{t("common.optional")}</span>}
              </label>
            );
          })}
        </div>
      )}
      <div className="flex flex-col gap-1.5">
        <div className="flex justify-between text-[12px] text-fg-secondary">
          <span>{t("checklist.rulesMet", { met, total })}</span>
          <span>{`${percent}%`}</span>
        </div>
        <ProgressBar percent={percent} />
      </div>
    </Modal>
  );
}

/** A bar filled to a share of its width; the width is set from script (no inline styles in markup). */
export function ProgressBar({ percent, tone = "bull", height = "h-1.5" }: { percent: number; tone?: "bull" | "accent"; height?: string }) {
  const fill = useRef<HTMLDivElement>(null);
  useEffect(() => {
    fill.current?.style.setProperty("width", `${Math.max(0, Math.min(100, percent))}%`);
  }, [percent]);
  return (
    <div className={cx("w-full overflow-hidden rounded-full bg-hover", height)}>
      <div ref={fill} className={cx("h-full rounded-full transition-all", tone === "bull" ? "bg-bull" : "bg-accent")} />
    </div>
  );
}

// The checklist editor: rules in order with their required flags, the daily
// limits, the rules most broken on losses, and AI suggestions to add. Nothing
// is written until Save.
import { Check, GripVertical, Plus, Sparkles, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { aiConfigured } from "../ai/catalogue";
import { useAiConfig } from "../ai/settings";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Card, Field, Input, PageHeader, PageSkeleton, Switch, Textarea, wait } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { daysAgo } from "./dailyLimits";
import { RuleGenerationDialog } from "./RuleGenerationDialog";
import { loadActiveRules, loadLimits, mostMissedRulesOnLosses, saveChecklist, type MissedRule } from "./rules";
import {
  checklistRows,
  formLimits,
  limitsForm,
  moveRow,
  newRow,
  parseLimitCount,
  parseMinRR,
  rowsFromRules,
  snapshotOf,
  withSuggestions,
  type LimitsForm,
  type RuleRow,
} from "./rulesForm";

const SAVE_MIN_MS = 500;

interface Notice {
  text: string;
  error: boolean;
}

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function RulesPage() {
  const { t, tn } = useT();
  const config = useAiConfig();
  const [rows, setRows] = useState<RuleRow[] | null>(null);
  const [form, setForm] = useState<LimitsForm | null>(null);
  const [missed, setMissed] = useState<MissedRule[]>([]);
  const [snapshot, setSnapshot] = useState("");
  const [loadError, setLoadError] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [saving, setSaving] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [dragKey, setDragKey] = useState<string | null>(null);
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const inputs = useRef(new Map<string, HTMLTextAreaElement>());

  const load = useCallback(async () => {
    const [rules, limits, worst] = await Promise.all([loadActiveRules(), loadLimits(), mostMissedRulesOnLosses(daysAgo(30), 5)]);
    const loadedRows = rowsFromRules(rules);
    const loadedForm = limitsForm(limits);
    setRows(loadedRows);
    setForm(loadedForm);
    setMissed(worst);
    setSnapshot(snapshotOf(loadedRows, loadedForm));
  }, []);

  useEffect(() => {
    load().catch((failure) => setLoadError(messageOf(failure)));
  }, [load]);

  useEffect(() => {
    if (focusKey === null) return;
    inputs.current.get(focusKey)?.focus();
    setFocusKey(null);
  }, [focusKey]);

  useEffect(() => {
    if (dragKey === null) return;
    const drop = () => setDragKey(null);
    window.addEventListener("mouseup", drop);
    return () => window.removeEventListener("mouseup", drop);
  }, [dragKey]);

  if (rows === null || form === null) {
    if (loadError !== null) {
      return (
        <div className="flex flex-col gap-6">
          <PageHeader title={t("nav.rules")} subtitle={t("rules.subtitle")} />
          <div role="alert" className="rounded-lg bg-bear-subtle px-3 py-2.5 text-[12px] text-bear">
            {loadError}
          </div>
        </div>
      );
    }
    return <PageSkeleton layout="rules" />;
  }

  const dirty = snapshotOf(rows, form) !== snapshot;
  const limits = formLimits(form);
  const filled = rows.filter((row) => row.text.trim() !== "");
  const requiredCount = filled.filter((row) => row.required).length;
  const ready = aiConfigured(config);

  const update = (key: string, change: Partial<RuleRow>) =>
    setRows((current) => current && current.map((row) => (row.key === key ? { ...row, ...change } : row)));

  const addRow = () => {
    const row = newRow();
    setRows((current) => current && [...current, row]);
    setFocusKey(row.key);
  };

  const save = async () => {
    if (!dirty || limits === null || saving) return;
    setNotice(null);
    setSaving(true);
    try {
      await Promise.all([saveChecklist(checklistRows(rows), limits), wait(SAVE_MIN_MS)]);
      await load();
      setNotice({ text: t("rules.saved"), error: false });
    } catch (failure) {
      setNotice({ text: messageOf(failure), error: true });
    } finally {
      setSaving(false);
    }
  };

  const discard = () => {
    setNotice(null);
    load().catch((failure) => setNotice({ text: messageOf(failure), error: true }));
  };

  const setLimit = (change: Partial<LimitsForm>) => setForm((current) => current && { ...current, ...change });
  const countError = (text: string) => (parseLimitCount(text) === null ? t("rules.err.whole") : null);
  const tradesError = countError(form.maxTrades);
  const lossesError = countError(form.maxLosses);
  const rrError = parseMinRR(form.minRR) === null ? t("rules.err.rr") : null;
  const largest = Math.max(1, ...missed.map((rule) => rule.count));

  return (
    <div className="flex flex-col gap-6">
      <PageHeader
        title={t("nav.rules")}
        subtitle={t("rules.subtitle")}
        actions={
          <div className="flex gap-2">
            <Button variant="ghost" disabled={!dirty || saving} onClick={discard}>
              {t("common.discard")}
            </Button>
            <Button variant="primary" icon={Check} loading={saving} disabled={!dirty || limits === null} onClick={save}>
              {saving ? t("common.saving") : t("common.saveChanges")}
            </Button>
          </div>
        }
      />
      {notice && (
        <div
          role={notice.error ? "alert" : "status"}
          data-testid="rules-notice"
          className={cx(
            "flex items-center gap-3 rounded-lg px-3 py-2.5 text-[12px]",
            notice.error ? "bg-bear-subtle text-bear" : "bg-bull-subtle text-bull",
          )}
        >
          <span className="flex-1">{notice.text}</span>
          <Button size="xs" variant="ghost" onClick={() => setNotice(null)}>
            {t("common.dismiss")}
          </Button>
        </div>
      )}
      {/* The limits go under the checklist when the window is too narrow for both side by side. */}
      <div className="flex flex-wrap items-start gap-5">
        <Card
          className="min-w-0 flex-[999_1_400px]"
          title={<span className="whitespace-nowrap">{t("checklist.title")}</span>}
          action={
            <div className="flex flex-wrap items-center justify-end gap-2">
              <Badge>
                <span className="whitespace-nowrap">{tn("rules.count", filled.length, { required: requiredCount })}</span>
              </Badge>
              <span title={ready ? t("rules.generateReady") : t("rules.generateNotReady")}>
                <Button size="sm" icon={Sparkles} disabled={!ready} onClick={() => setGenerating(true)}>
                  {t("rules.generate")}
                </Button>
              </span>
            </div>
          }
        >
          <p className="mb-3 text-[12px] text-fg-secondary">{t("rules.intro")}</p>
          <ol className="flex flex-col gap-2" data-testid="rule-rows">
            {rows.map((row) => (
              <li
                key={row.key}
                data-rule-row=""
                draggable={dragKey === row.key}
                onDragStart={(event) => {
                  event.dataTransfer.setData("text/plain", row.key);
                  event.dataTransfer.effectAllowed = "move";
                }}
                onDragOver={(event) => {
                  if (dragKey === null || dragKey === row.key) return;
                  event.preventDefault();
                  event.dataTransfer.dropEffect = "move";
                  setRows((current) => current && moveRow(current, dragKey, row.key));
                }}
                onDrop={(event) => event.preventDefault()}
                onDragEnd={() => setDragKey(null)}
                className={cx(
                  "flex items-center gap-2 rounded-lg border bg-surface px-2 py-1.5",
                  dragKey === row.key ? "border-primary opacity-70" : "border-line",
                )}
              >
                <button
                  type="button"
                  aria-label={t("rules.drag")}
                  title={t("rules.drag")}
                  onMouseDown={() => setDragKey(row.key)}
                  className="cursor-grab rounded p-1 text-fg-muted hover:bg-hover active:cursor-grabbing"
                >
                  <GripVertical size={16} aria-hidden="true" />
                </button>
                {/* A rule is one line of text that wraps to the field's width rather than run out of sight. */}
                <Textarea
                  grow
                  ref={(element) => {
                    if (element) inputs.current.set(row.key, element);
                    else inputs.current.delete(row.key);
                  }}
                  className="min-w-0 flex-1"
                  value={row.text}
                  aria-label={t("rules.rule")}
                  placeholder={t("rules.placeholder")}
                  onChange={(event) => update(row.key, { text: event.target.value.replace(/[\r\n]+/g, " ") })}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") {
                      event.preventDefault();
                      addRow();
                    }
                  }}
                />
                <span className="w-16 shrink-0 text-right text-[12px] text-fg-secondary">
                  {t(row.required ? "common.required" : "common.optional")}
                </span>
                <Switch
                  on={row.required}
                  onChange={(required) => update(row.key, { required })}
                  label={row.text.trim() === "" ? t("rules.rule") : t("rules.isRequired", { rule: row.text })}
                />
                <button
                  type="button"
                  aria-label={t("rules.removeRule")}
                  title={t("rules.removeRule")}
                  onClick={() => setRows((current) => current && current.filter((other) => other.key !== row.key))}
                  className="rounded p-1.5 text-fg-muted hover:bg-bear-subtle hover:text-bear"
                >
                  <Trash2 size={16} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ol>
          <button
            type="button"
            onClick={addRow}
            className="mt-3 flex h-10 w-full items-center justify-center gap-2 rounded-lg border border-dashed border-line text-[13px] text-fg-secondary hover:bg-hover"
          >
            <Plus size={16} aria-hidden="true" />
            {t("rules.addRule")}
          </button>
          {rows.some((row) => row.text.trim() === "") && (
            <p className="mt-2 text-[12px] text-fg-muted">{t("rules.emptyRemoved")}</p>
          )}
        </Card>
        <div className="flex min-w-0 flex-[1_1_420px] flex-col gap-5">
          <Card title={t("rules.dailyLimits")}>
            <div className="flex flex-col gap-4">
              <div className="grid grid-cols-2 gap-3">
                <LimitField label={t("rules.maxTrades")} value={form.maxTrades} error={tradesError} onChange={(maxTrades) => setLimit({ maxTrades })} />
                <LimitField label={t("rules.maxLosses")} value={form.maxLosses} error={lossesError} onChange={(maxLosses) => setLimit({ maxLosses })} />
              </div>
              <Field
                label={t("rules.minRR")}
                hint={
                  <span className={cx("text-[12px]", rrError ? "text-bear" : "text-fg-muted")}>{rrError ?? t("rules.minRRHint")}</span>
                }
              >
                <span className="relative block">
                  <span className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-[13px] text-fg-muted">1 :</span>
                  <Input
                    className="pl-9"
                    inputMode="decimal"
                    value={form.minRR}
                    invalid={rrError !== null}
                    onChange={(event) => setLimit({ minRR: event.target.value })}
                  />
                </span>
              </Field>
              <div className="flex items-center gap-3 rounded-lg bg-sidebar px-3 py-2.5">
                <div className="min-w-0 flex-1">
                  <p className="text-[13px] font-medium">{t("rules.lock")}</p>
                  <p className="text-[12px] text-fg-secondary">{t("rules.lockDesc")}</p>
                </div>
                <Switch on={form.lockLogging} onChange={(lockLogging) => setLimit({ lockLogging })} label={t("rules.lock")} />
              </div>
            </div>
          </Card>
          <Card title={t("rules.mostBroken")} action={<Badge>{t("rules.last30")}</Badge>}>
            {missed.length === 0 ? (
              <p className="text-[12px] text-fg-secondary">{t("rules.noBroken")}</p>
            ) : (
              <div className="flex flex-col gap-3">
                {missed.map((rule) => (
                  <div key={rule.ruleId} className="flex flex-col gap-1">
                    <div className="flex items-center gap-2 text-[12px]">
                      <span className="min-w-0 flex-1 truncate" title={rule.text}>
                        {rule.text}
                      </span>
                      <span className="font-semibold text-bear">{`${rule.count}×`}</span>
                    </div>
                    <div className="h-1.5 rounded-full bg-hover">
                      <div className="h-full rounded-full bg-bear" style={{ width: `${(rule.count / largest) * 100}%` }} />
                    </div>
                  </div>
                ))}
                <p className="text-[12px] text-fg-muted">{t("rules.brokenNote")}</p>
              </div>
            )}
          </Card>
        </div>
      </div>
      {generating && ready && (
        <RuleGenerationDialog
          cfg={config}
          existing={filled.map((row) => row.text.trim())}
          minRR={parseMinRR(form.minRR)}
          onClose={() => setGenerating(false)}
          onAdd={(added) => {
            setRows((current) => current && withSuggestions(current, added));
            setGenerating(false);
            setNotice({ text: tn("rules.aiAdded", added.length), error: false });
          }}
        />
      )}
    </div>
  );
}

function LimitField({
  label,
  value,
  error,
  onChange,
}: {
  label: string;
  value: string;
  error: string | null;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={label} hint={error ? <span className="text-[12px] text-bear">{error}</span> : undefined}>
      <Input inputMode="numeric" value={value} invalid={error !== null} onChange={(event) => onChange(event.target.value)} />
    </Field>
  );
}

// Asking the AI for checklist rules: the trader's choices, a run, and the
// suggestions to tick and add to the edited list.
import { Sparkles } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { providerShortLabel, type AiConfig, type ProviderKind } from "../ai/catalogue";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button, Field, Input, Modal, Segmented, Switch, useElapsed } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { loadActiveSessions } from "../shell/sessions";
import { getSetting } from "./db";
import {
  GENERATION_SESSIONS,
  GENERATION_TIMEFRAMES,
  generateRules,
  isTradingStyle,
  SESSION_NAMES,
  TRADING_STYLES,
  type Suggestion,
} from "./generate";
import type { TradingStyle } from "./ruleCatalogue";

export interface RuleGenerationDialogProps {
  cfg: AiConfig & { kind: ProviderKind };
  existing: readonly string[];
  minRR: number | null;
  onClose: () => void;
  onAdd: (suggestions: Suggestion[]) => void;
}

const messageOf = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

export function RuleGenerationDialog({ cfg, existing, minRR, onClose, onAdd }: RuleGenerationDialogProps) {
  const { t, tn } = useT();
  const local = cfg.kind === "local";
  const [style, setStyle] = useState<TradingStyle>("Intraday");
  const [timeframe, setTimeframe] = useState<string>("H1");
  const [sessions, setSessions] = useState<string[]>(["London", "New York"]);
  const [notes, setNotes] = useState("");
  const [useJournal, setUseJournal] = useState(true);
  const [suggestions, setSuggestions] = useState<Suggestion[] | null>(null);
  const [ticked, setTicked] = useState<boolean[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [runningSince, setRunningSince] = useState<number | null>(null);
  const seconds = useElapsed(runningSince);
  const running = runningSince !== null;
  const open = useRef(true);
  // Stored choices fill in only what the trader has not changed yet.
  const touched = useRef({ style: false, sessions: false });

  useEffect(() => {
    open.current = true;
    loadActiveSessions().then((stored) => {
      if (open.current && !touched.current.sessions && stored.length > 0) setSessions(stored.map((code) => SESSION_NAMES[code]));
    });
    getSetting("trading_style").then(
      (stored) => {
        if (open.current && !touched.current.style && isTradingStyle(stored)) setStyle(stored);
      },
      () => undefined,
    );
    return () => {
      open.current = false;
    };
  }, []);

  const run = async () => {
    if (running) return;
    setRunningSince(Date.now());
    setError(null);
    try {
      const found = await generateRules(cfg, { style, timeframe, sessions, notes, useJournal, existing, minRR });
      if (!open.current) return;
      setSuggestions(found);
      setTicked(found.map((suggestion) => !suggestion.offLanguage));
    } catch (failure) {
      if (open.current) setError(messageOf(failure));
    } finally {
      if (open.current) setRunningSince(null);
    }
  };

  const toggleSession = (name: string) => {
    touched.current.sessions = true;
    setSessions((current) => (current.includes(name) ? current.filter((s) => s !== name) : [...current, name]));
  };

  const tickedCount = ticked.filter(Boolean).length;
  const allTicked = suggestions !== null && tickedCount === suggestions.length;
  const footerText = local
    ? t("gen.localFooter", { model: cfg.model })
    : t("gen.cloudFooter", { provider: providerShortLabel(cfg.kind), model: cfg.model });

  return (
    <Modal
      title={t("gen.title")}
      subtitle={t("gen.subtitle")}
      icon={Sparkles}
      width={680}
      onClose={onClose}
      footer={
        <>
          <p className="mr-auto flex min-w-0 items-center gap-2 self-center text-[12px] text-fg-muted">
            <span className="h-2 w-2 shrink-0 rounded-full bg-bull" aria-hidden="true" />
            <span className="min-w-0">{footerText}</span>
          </p>
          {suggestions === null || suggestions.length === 0 ? (
            <Button variant="primary" icon={Sparkles} loading={running} onClick={run}>
              {t("gen.generate")}
            </Button>
          ) : (
            <>
              <Button variant="ghost" loading={running} onClick={run}>
                {t("gen.regenerate")}
              </Button>
              <Button
                variant="primary"
                disabled={running || tickedCount === 0}
                onClick={() => onAdd(suggestions.filter((_, i) => ticked[i]))}
              >
                {tn("gen.add", tickedCount)}
              </Button>
            </>
          )}
        </>
      }
    >
      <fieldset disabled={running} className="flex min-w-0 flex-col gap-4">
        <div className="grid grid-cols-2 gap-4">
          <Choice label={t("gen.style")}>
            <Segmented
              fill
              label={t("gen.style")}
              options={TRADING_STYLES}
              value={style}
              onChange={(next) => {
                touched.current.style = true;
                setStyle(next);
              }}
            />
          </Choice>
          <Choice label={t("gen.timeframe")}>
            <Segmented fill label={t("gen.timeframe")} options={GENERATION_TIMEFRAMES} value={timeframe} onChange={setTimeframe} />
          </Choice>
        </div>
        <Choice label={t("gen.sessions")}>
          <div className="flex gap-2">
            {GENERATION_SESSIONS.map((name) => {
              const on = sessions.includes(name);
              return (
                <button
                  key={name}
                  type="button"
                  aria-pressed={on}
                  onClick={() => toggleSession(name)}
                  className={cx(
                    "h-8 rounded-full border px-3 text-[12px] font-medium",
                    on ? "border-primary bg-accent-subtle text-accent" : "border-line text-fg-secondary hover:bg-hover",
                  )}
                >
                  {name}
                </button>
              );
            })}
          </div>
        </Choice>
        <div className="flex items-center gap-3 rounded-lg bg-sidebar px-3 py-2.5">
          <div className="min-w-0 flex-1">
            <p className="text-[13px] font-medium">{t("gen.learn")}</p>
            <p className="text-[12px] text-fg-secondary">{t("gen.learnDesc")}</p>
          </div>
          <Switch on={useJournal} onChange={setUseJournal} label={t("gen.learn")} />
        </div>
        <Field label={t("gen.notes")}>
          <Input
            value={notes}
            placeholder={t("gen.notesPlaceholder")}
            onChange={(event) => setNotes(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void run();
            }}
          />
        </Field>
        {local && <p className="text-[12px] text-fg-secondary">{t("gen.localNote")}</p>}
      </fieldset>
      {running && (
        <p className="text-[12px] text-fg-secondary" role="status">
          {t(local ? "gen.picking" : "gen.writing", { s: seconds })}
          {local && ` ${t("gen.firstLoad")}`}
        </p>
      )}
      {error && (
        <div role="alert" className="rounded-lg bg-bear-subtle px-3 py-2.5 text-[12px] text-bear" data-testid="gen-error">
          {error}
        </div>
      )}
      {suggestions !== null && suggestions.length > 0 && (
        <div className="flex flex-col gap-2" data-testid="gen-suggestions">
          <div className="flex items-center">
            <p className="flex-1 text-[13px] font-semibold">{t("gen.suggestions")}</p>
            <button
              type="button"
              className="text-[12px] font-semibold text-primary hover:underline"
              onClick={() => setTicked(suggestions.map(() => !allTicked))}
            >
              {allTicked ? t("gen.selectNone") : t("gen.selectAll")}
            </button>
          </div>
          {suggestions.map((suggestion, i) => (
            <label key={i} className="flex cursor-pointer items-start gap-3 rounded-lg border border-line px-3 py-2.5 hover:bg-hover">
              <input
                type="checkbox"
                className="mt-0.5"
                checked={ticked[i] ?? false}
                onChange={() => setTicked((current) => current.map((on, k) => (k === i ? !on : on)))}
              />
              <span className="min-w-0 flex-1">
                <span className="block text-[13px]">{suggestion.text}</span>
                {suggestion.reason !== "" && <span className="block text-[12px] text-fg-secondary">{suggestion.reason}</span>}
              </span>
              {suggestion.offLanguage && <Badge tone="bear">{t("gen.offLanguage")}</Badge>}
              <Badge>{t(suggestion.required ? "common.required" : "common.optional")}</Badge>
            </label>
          ))}
          {suggestions.some((suggestion) => suggestion.offLanguage) && (
            <p className="text-[12px] text-fg-secondary">{t("gen.offLanguageNote")}</p>
          )}
          <p className="text-[12px] text-fg-muted">{t("gen.addedNote")}</p>
        </div>
      )}
    </Modal>
  );
}

/** A caption over buttons; not a label element, which would pass its clicks to the first button. */
function Choice({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <span className="text-[12px] text-fg-secondary">{label}</span>
      {children}
    </div>
  );
}

// Settings → AI Provider: the provider, model, server URL, depth and key,
// with a status pill that always tells whether the provider answers. Every
// change is saved at once.
import { KeyRound, LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { fmtFixed, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Card, Input, Segmented, Select, useElapsed, useRevealed } from "../shell/kit";
import { SettingsRow } from "../shell/settings/SettingsRow";
import {
  AI_DEPTHS,
  AI_PROVIDERS,
  PROVIDER_KINDS,
  defaultsFor,
  effectiveDepth,
  isCloud,
  needsKey,
  providerLabel,
  providerShortLabel,
  type AiConfig,
  type AiDepth,
  type AiKind,
  type ProviderKind,
} from "./catalogue";
import { apiKeySetAside, checkAiServer, deleteApiKey, hasApiKey, setApiKey, testAiConnection } from "./commands";
import { KeyringAwareError } from "./KeyringAwareError";
import { loadAiConfig, loadAiDepth, saveAiConfig, saveAiDepth } from "./settings";
import { StatusPill } from "./StatusPill";
import { errorText } from "../shell/start/errorText";
import { useAiConnection } from "./useAiConnection";

export type AiTestState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "prompting"; since: number }
  | { kind: "ok"; ms: number }
  | { kind: "error"; message: string };

const KEY_PLACEHOLDERS: Record<ProviderKind, string> = {
  local: "",
  chatgpt: "sk-…",
  openai: "sk-…",
  anthropic: "sk-ant-…",
  gemini: "",
};

export function AiProviderCard() {
  const { t } = useT();
  const [config, setConfig] = useState<AiConfig | null>(null);
  // Whether a key is stored, for the kind it was asked for: right after a change of kind the
  // previous kind's answer must not count, or a keyless kind would still be checked once.
  // `setAside`: none is, since this start set the saved one aside (its account was not known).
  const [keyOf, setKeyOf] = useState<{ kind: AiKind | null; stored: boolean; setAside?: boolean }>({
    kind: null,
    stored: false,
  });
  const [keyText, setKeyText] = useState("");
  const [test, setTest] = useState<AiTestState>({ kind: "idle" });
  const [error, setError] = useState<string | null>(null);
  const [depth, setDepth] = useState<AiDepth>("auto");
  // Answers that arrive after the settings moved on are dropped.
  const kindNow = useRef<AiKind | null>(null);
  const testRun = useRef(0);
  const kind = config?.kind ?? null;
  const hasKey = keyOf.kind === kind && keyOf.stored;
  const keySetAside = keyOf.kind === kind && !keyOf.stored && keyOf.setAside === true;
  const { conn, setConn } = useAiConnection(config, hasKey);
  // A failure of the trader's own action is brought into view: the error sits below the card's rows.
  const [actionFailures, setActionFailures] = useState(0);
  const errorBox = useRef<HTMLDivElement>(null);
  useRevealed(errorBox, error !== null && actionFailures);
  const actionFailed = (failure: unknown) => {
    setError(errorText(failure));
    setActionFailures((n) => n + 1);
  };

  useEffect(() => {
    let live = true;
    loadAiConfig().then(
      (loaded) => live && setConfig(loaded),
      (failure) => live && setError(errorText(failure)),
    );
    loadAiDepth().then(
      (loaded) => live && setDepth(loaded),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  kindNow.current = kind;
  useEffect(() => {
    setKeyText("");
    setKeyOf({ kind, stored: false });
    if (kind === null || !needsKey(kind)) return;
    hasApiKey(kind as ProviderKind).then(
      (stored) => {
        if (kindNow.current !== kind) return;
        setKeyOf({ kind, stored });
        if (stored) return;
        // Without it the trader is only asked for a key: say why the saved one is gone.
        apiKeySetAside(kind as ProviderKind).then(
          (setAside) =>
            setKeyOf((now) => (now.kind === kind && !now.stored && setAside ? { kind, stored: false, setAside } : now)),
          () => undefined,
        );
      },
      (failure) => kindNow.current === kind && setError(errorText(failure)),
    );
  }, [kind]);

  if (config === null) return null;

  const update = (next: AiConfig) => {
    testRun.current += 1;
    setConfig(next);
    setTest({ kind: "idle" });
    setError(null);
    saveAiConfig(next).catch(actionFailed);
  };

  const runTest = async () => {
    const run = ++testRun.current;
    setTest({ kind: "checking" });
    try {
      await checkAiServer(config);
      if (run !== testRun.current) return;
      setTest({ kind: "prompting", since: Date.now() });
      const ms = await testAiConnection(config);
      if (run !== testRun.current) return;
      setTest({ kind: "ok", ms });
      setConn({ status: "connected", checkedAt: new Date() });
    } catch (failure) {
      if (run !== testRun.current) return;
      const message = errorText(failure);
      setTest({ kind: "error", message });
      setConn({ status: "error", message, checkedAt: new Date() });
    }
  };

  const saveKey = (provider: ProviderKind) => {
    setApiKey(provider, keyText).then(
      () => {
        if (kindNow.current !== provider) return;
        setKeyText("");
        setKeyOf({ kind: provider, stored: true });
      },
      actionFailed,
    );
  };

  const removeKey = (provider: ProviderKind) => {
    deleteApiKey(provider).then(
      () => {
        if (kindNow.current !== provider) return;
        setKeyOf({ kind: provider, stored: false });
        setTest({ kind: "idle" });
      },
      actionFailed,
    );
  };

  return (
    <Card title={t("provider.title")} action={<StatusPill status={conn.status} />}>
      {config.kind !== "none" && conn.status === "error" && conn.message && (
        <div role="alert" className="mb-3 rounded-lg bg-bear-subtle px-3 py-2 text-[12px] text-bear">
          <KeyringAwareError message={conn.message} />
        </div>
      )}
      {/* Wider than the other controls where a provider's name needs it: the name shows whole. */}
      <SettingsRow title={t("provider.provider")} desc={t("provider.providerDesc")} fit>
        <Select
          className="w-auto min-w-[16rem]"
          aria-label={t("provider.provider")}
          value={config.kind}
          onChange={(event) => update(defaultsFor(event.target.value as AiKind))}
        >
          <option value="none">{t("provider.none")}</option>
          {PROVIDER_KINDS.map((option) => (
            <option key={option} value={option}>
              {providerLabel(option)}
            </option>
          ))}
        </Select>
      </SettingsRow>
      {config.kind !== "none" && (
        <ProviderRows
          config={config as AiConfig & { kind: ProviderKind }}
          depth={depth}
          hasKey={hasKey}
          keySetAside={keySetAside}
          keyText={keyText}
          test={test}
          checkedAt={conn.checkedAt}
          onUpdate={update}
          onDepth={(next) => {
            setDepth(next);
            saveAiDepth(next).catch(actionFailed);
          }}
          onKeyText={setKeyText}
          onSaveKey={saveKey}
          onRemoveKey={removeKey}
          onTest={runTest}
        />
      )}
      {error && (
        <div ref={errorBox} data-testid="provider-error" className="mt-3 scroll-mb-7 text-[12px] text-bear">
          <KeyringAwareError message={error} />
        </div>
      )}
    </Card>
  );
}

function ProviderRows({
  config,
  depth,
  hasKey,
  keySetAside,
  keyText,
  test,
  checkedAt,
  onUpdate,
  onDepth,
  onKeyText,
  onSaveKey,
  onRemoveKey,
  onTest,
}: {
  config: AiConfig & { kind: ProviderKind };
  depth: AiDepth;
  hasKey: boolean;
  keySetAside: boolean;
  keyText: string;
  test: AiTestState;
  checkedAt: Date | undefined;
  onUpdate: (next: AiConfig) => void;
  onDepth: (depth: AiDepth) => void;
  onKeyText: (text: string) => void;
  onSaveKey: (kind: ProviderKind) => void;
  onRemoveKey: (kind: ProviderKind) => void;
  onTest: () => void;
}) {
  const { t } = useT();
  const { kind } = config;
  const info = AI_PROVIDERS[kind];
  const level = t(`provider.depth.${effectiveDepth(config, depth)}`);
  const testing = test.kind === "checking" || test.kind === "prompting";
  const canTest = !testing && config.model.trim() !== "" && (!info.needsKey || hasKey);

  return (
    <>
      {(kind === "local" || kind === "openai") && (
        <SettingsRow
          title={t("provider.serverUrl")}
          desc={t(kind === "local" ? "provider.serverUrlLocal" : "provider.serverUrlCloud")}
        >
          <SavedOnBlur
            key={kind}
            label={t("provider.serverUrl")}
            saved={config.baseUrl}
            placeholder={info.defaultBaseUrl}
            onCommit={(baseUrl) => onUpdate({ ...config, baseUrl })}
          />
        </SettingsRow>
      )}
      {(kind === "chatgpt" || kind === "gemini") && (
        <p className="border-t border-line py-3.5 text-[12px] text-fg-secondary">
          {t(kind === "chatgpt" ? "provider.chatgptApiNotice" : "provider.geminiApiNotice")}
        </p>
      )}
      <SettingsRow title={t("provider.model")} desc={t(info.modelHint)}>
        <SavedOnBlur
          key={kind}
          label={t("provider.model")}
          saved={config.model}
          placeholder={info.defaultModel || t("provider.modelPlaceholder")}
          onCommit={(model) => onUpdate({ ...config, model })}
        />
      </SettingsRow>
      <SettingsRow
        title={t("provider.depth")}
        desc={depth === "auto" ? t("provider.depthAuto", { level }) : t("provider.depthFixed", { level })}
      >
        <Segmented
          options={AI_DEPTHS}
          value={depth}
          label={t("provider.depth")}
          format={(option) => t(`provider.depth.${option}`)}
          onChange={onDepth}
        />
      </SettingsRow>
      {info.needsKey && (
        <SettingsRow title={t("provider.apiKey")} desc={t("provider.apiKeyDesc")} wide={hasKey}>
          {hasKey ? (
            <>
              <span className="flex min-w-0 items-center gap-1.5 rounded-lg bg-bull-subtle px-3 py-2 text-[12px] text-bull">
                <KeyRound size={14} aria-hidden="true" className="shrink-0" />
                <span className="truncate">{t("provider.savedInKeychain")}</span>
              </span>
              <Button size="sm" variant="ghost" onClick={() => onRemoveKey(kind)}>
                {t("common.remove")}
              </Button>
            </>
          ) : (
            <form
              className="flex w-full gap-2"
              onSubmit={(event) => {
                event.preventDefault();
                if (keyText.trim() !== "") onSaveKey(kind);
              }}
            >
              <Input
                type="password"
                autoComplete="off"
                aria-label={t("provider.apiKey")}
                value={keyText}
                placeholder={kind === "gemini" ? t("provider.geminiKeyPlaceholder") : KEY_PLACEHOLDERS[kind]}
                onChange={(event) => onKeyText(event.target.value)}
              />
              <Button type="submit" size="default" variant="primary" disabled={keyText.trim() === ""}>
                {t("common.save")}
              </Button>
            </form>
          )}
        </SettingsRow>
      )}
      {info.needsKey && !hasKey && keySetAside && (
        <p className="mb-3 rounded-lg bg-accent-subtle px-3 py-2 text-[12px] text-accent">
          {t("provider.keySetAside")}
        </p>
      )}
      <div className="mt-1 flex flex-wrap items-center gap-3 border-t border-line pt-3.5">
        <Button size="sm" disabled={!canTest} onClick={onTest}>
          {testing ? t("provider.testing") : t("provider.test")}
        </Button>
        <TestLine kind={kind} test={test} checkedAt={checkedAt} />
      </div>
      <p className="mt-3 rounded-lg bg-sidebar px-3 py-2 text-[12px] text-fg-secondary">
        {isCloud(kind) ? t("provider.cloudNotice", { provider: providerShortLabel(kind) }) : t("provider.localNotice")}
      </p>
      {kind === "local" && (
        <p className="mt-2 rounded-lg bg-sidebar px-3 py-2 text-[12px] text-fg-secondary">{t("provider.localQuality")}</p>
      )}
    </>
  );
}

/** A text field that saves when it loses focus with a changed text. */
function SavedOnBlur({
  label,
  saved,
  placeholder,
  onCommit,
}: {
  label: string;
  saved: string;
  placeholder: string;
  onCommit: (text: string) => void;
}) {
  return (
    <Input
      aria-label={label}
      defaultValue={saved}
      placeholder={placeholder}
      spellCheck={false}
      onBlur={(event) => {
        const text = event.currentTarget.value.trim();
        if (text !== saved.trim()) onCommit(text);
      }}
    />
  );
}

function TestLine({ kind, test, checkedAt }: { kind: ProviderKind; test: AiTestState; checkedAt: Date | undefined }) {
  const { t } = useT();
  const seconds = useElapsed(test.kind === "prompting" ? test.since : null);
  const busy = (text: ReactNode) => (
    <span className="flex items-center gap-1.5 text-[12px] text-fg-secondary">
      <LoaderCircle size={14} className="animate-spin" aria-hidden="true" />
      {text}
    </span>
  );
  switch (test.kind) {
    case "checking":
      return busy(
        t("provider.contacting", { target: kind === "local" ? t("provider.localServer") : providerShortLabel(kind) }),
      );
    case "prompting":
      return (
        <div className="flex min-w-0 flex-col gap-1">
          {busy(`${t(kind === "local" ? "provider.serverFound" : "provider.waitingReply")} · ${seconds}s`)}
          {kind === "local" && <span className="text-[12px] text-fg-muted">{t("provider.firstRequest")}</span>}
        </div>
      );
    case "ok":
      return <span className="text-[12px] text-bull">{t("provider.connectedIn", { s: fmtFixed(test.ms / 1000, 1) })}</span>;
    case "error":
      return (
        <div className="min-w-0 text-[12px] text-bear">
          <KeyringAwareError message={test.message} />
        </div>
      );
    default:
      return checkedAt ? (
        <span className="text-[12px] text-fg-muted">{t("provider.checkedAt", { time: fmtTime(checkedAt) })}</span>
      ) : null;
  }
}

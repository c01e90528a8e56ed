// The AI tab of a screenshot's side panel: asks for a quick read of the chart,
// stores it and shows the newest one. A read keeps running when the trader
// moves on; coming back re-attaches to it.
import { Sparkles } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { Link } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Button, useElapsed } from "../shell/kit";
import { earlierScreenshots, type ScreenshotRecord } from "../timeline/api";
import { loadDrawing } from "../timeline/drawing";
import { isCloud, providerShortLabel, type AiConfig } from "./catalogue";
import { analyzeScreenshot, describeMarks, listAnalyses, UnsavedReadError, type AiAnalysisRecord } from "./chartRead";
import { ChartReadView } from "./ChartReadView";
import { KeyringAwareError } from "./KeyringAwareError";
import { runningReads, startRead, type RunningRead } from "./runningReads";
import { loadAiConfig } from "./settings";
import { errorText } from "../shell/start/errorText";

export function AiPanel({ screenshot }: { screenshot: ScreenshotRecord }) {
  const { t } = useT();
  const [config, setConfig] = useState<AiConfig | null>(null);
  const [records, setRecords] = useState<AiAnalysisRecord[]>([]);
  // A read that came back but could not be stored; shown until a stored one replaces it.
  const [unsaved, setUnsaved] = useState<AiAnalysisRecord | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [since, setSince] = useState<number | null>(null);
  const [hasMarks, setHasMarks] = useState(false);
  const [attached, setAttached] = useState<RunningRead | null>(null);
  const seconds = useElapsed(since);
  const { id, symbol } = screenshot;

  const failed = useCallback((failure: unknown) => setError(errorText(failure)), []);

  useEffect(() => {
    let live = true;
    setError(null);
    setUnsaved(null);
    loadAiConfig().then((loaded) => live && setConfig(loaded), (failure) => live && failed(failure));
    listAnalyses(id).then((loaded) => live && setRecords(loaded), (failure) => live && failed(failure));
    loadDrawing(id).then(
      (drawing) => live && setHasMarks(describeMarks(symbol, drawing) !== null),
      (failure) => live && failed(failure),
    );
    setAttached(runningReads.get(id) ?? null);
    return () => {
      live = false;
    };
  }, [id, symbol, failed]);

  // The task always completes and stores its read; only its effects on this panel stop with it.
  useEffect(() => {
    if (!attached) {
      setSince(null);
      return;
    }
    let live = true;
    setSince(attached.since);
    attached.task.then(
      () =>
        live &&
        listAnalyses(id).then(
          (loaded) => {
            if (!live) return;
            setRecords(loaded);
            setUnsaved(null);
          },
          (failure) => live && failed(failure),
        ),
      (failure) => {
        if (!live) return;
        if (failure instanceof UnsavedReadError) setUnsaved(failure.record);
        failed(failure);
      },
    ).finally(() => {
      if (!live) return;
      setAttached(null);
    });
    return () => {
      live = false;
    };
  }, [attached, id, failed]);

  const start = () => {
    if (!config || runningReads.has(id)) return;
    setError(null);
    const read = startRead(id, async () => {
      const earlier = await earlierScreenshots(screenshot);
      await analyzeScreenshot(config, screenshot, earlier);
    });
    setAttached(read);
  };

  if (!config) return error ? <p className="text-[12px] text-bear">{error}</p> : null;

  if (config.kind === "none") {
    return (
      <section className="flex flex-col gap-2 rounded-xl border border-line bg-surface p-4">
        <h3 className="flex items-center gap-2 text-[13px] font-semibold">
          <Sparkles size={16} aria-hidden="true" className="text-primary" />
          {t("ai.connectTitle")}
        </h3>
        <p className="text-[12px] text-fg-secondary">{t("ai.connectBody")}</p>
        <Link to="/settings" className="text-[12px] font-medium text-primary hover:underline">
          {t("ai.setupLink")}
        </Link>
      </section>
    );
  }

  const newest = unsaved ?? records[0] ?? null;
  const running = since !== null;
  return (
    <section className="flex flex-col gap-3 rounded-xl border border-line bg-surface p-4">
      {newest && <ChartReadView analysis={newest} />}
      {!newest && !running && (
        <p className="text-[12px] text-fg-secondary">{t("ai.intro", { tf: screenshot.timeframe, symbol })}</p>
      )}
      {error && (
        <div role="alert" className="rounded-lg bg-bear-subtle px-3 py-2 text-[12px] text-bear">
          <KeyringAwareError message={error} />
        </div>
      )}
      <Button variant="primary" icon={Sparkles} loading={running} onClick={start} className="w-full">
        {running ? t("ai.reading", { s: seconds }) : newest ? t("ai.analyzeAgain") : t("ai.analyze")}
      </Button>
      {hasMarks && <p className="text-[11px] text-fg-secondary">{t("ai.withMarks")}</p>}
      {running && config.kind === "local" && <p className="text-[11px] text-fg-muted">{t("ai.slowNote")}</p>}
      <p className="text-[11px] text-fg-muted">
        {isCloud(config.kind) ? t("ai.sentTo", { provider: providerShortLabel(config.kind) }) : t("ai.runsLocal")}
        {t("ai.notAdvice")}
      </p>
    </section>
  );
}

// The drawing editor's toolbar: tools and tones, Clear and Done, price
// calibration, automatic levels and drawing with AI, and one message line.
// It changes the document only through `update`, so every change is saved.
import { Crosshair, Layers, Sparkles } from "lucide-react";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type FormEvent } from "react";
import { parseNumber } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Button, Segmented, useElapsed } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import { fmtPrice } from "../shell/pairs";
import { errorText } from "../shell/start/errorText";
import { aiConfigured, effectiveDepth, loadAiConfig, loadAiDepth, type AiConfig } from "../ai";
import { deepRead, explainLevels, mergeDeepRead } from "../ai/deepRead";
import { KeyringAwareError, keyringFailureWords } from "../ai/KeyringAwareError";
import { runningDrawingAi, startDrawingAi, watchDrawingAi } from "../ai/runningReads";
import type { ScreenshotRecord } from "./api";
import { autoLevels, type LevelsResult } from "./autoLevels";
import { calibrateFromAxis } from "./axisReader";
import type { Tool } from "./canvasGeometry";
import { hasMarks, priceAtY, type DrawingDocument, type PriceCalibration, type ShapeTone } from "./drawing";
import { NO_STEPS, submitCalibrationPrice, type CalibrationSteps } from "./manualCalibration";
import type { DrawingChange } from "./useDrawing";
import type { Size } from "./zoom";

export interface DrawingToolbarProps {
  screenshot: ScreenshotRecord;
  size: Size;
  drawing: DrawingDocument;
  loaded: boolean;
  update: (change: DrawingChange) => boolean;
  /** The last save failed: shown in the message line until a save succeeds. */
  saveError?: string | null;
  tool: Tool;
  setTool: (tool: Tool) => void;
  tone: ShapeTone;
  setTone: (tone: ShapeTone) => void;
  calibration: CalibrationSteps;
  setCalibration: (steps: CalibrationSteps) => void;
  onDone: () => void;
}

type Message = { text: string; error: boolean } | null;

const TOOLS: readonly Tool[] = ["select", "zone", "line", "arrow"];
const TONES: readonly ShapeTone[] = ["support", "resistance", "neutral"];
const TONE_DOT: Record<ShapeTone, string> = { support: "bg-bull", resistance: "bg-bear", neutral: "bg-primary" };
const CALIBRATED_KEYS: Record<PriceCalibration["source"], string> = {
  ocr: "draw.calibratedOcr",
  ai: "draw.calibratedAi",
  manual: "draw.calibrated",
};

export function DrawingToolbar({
  screenshot,
  size,
  drawing,
  loaded,
  update,
  saveError = null,
  tool,
  setTool,
  tone,
  setTone,
  calibration,
  setCalibration,
  onDone,
}: DrawingToolbarProps) {
  const { t, tn } = useT();
  const [message, setMessage] = useState<Message>(null);
  const [reading, setReading] = useState(false);
  const [levelling, setLevelling] = useState(false);
  const [price, setPrice] = useState("");
  const [ai, setAi] = useState<{ config: AiConfig; depth: "basic" | "full" } | null>(null);
  // The AI action of this screenshot, also one started before the toolbar was opened again.
  const id = screenshot.id;
  const running = useSyncExternalStore(watchDrawingAi, () => runningDrawingAi(id));
  const aiSince = running?.since ?? null;
  const aiSeconds = useElapsed(aiSince);

  // The latest document for actions that run across awaits.
  const latest = useRef(drawing);
  latest.current = drawing;

  useEffect(() => {
    let live = true;
    // Failing to read them counts as no AI settings.
    Promise.all([loadAiConfig(), loadAiDepth()]).then(
      ([config, depth]) => live && setAi({ config, depth: effectiveDepth(config, depth) }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // Actions run to their end after the toolbar closed: `update` still changes this screenshot's
  // document (shown or stored), while the toolbar's own state is left alone.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const say = useCallback((text: string, error = false) => {
    if (alive.current) setMessage({ text, error });
  }, []);

  const startManual = useCallback(() => {
    setCalibration(NO_STEPS);
    setMessage(null);
    setPrice("");
    setTool("calibrate");
  }, [setCalibration, setTool]);

  /** Reads the axis and stores what it found; null when nothing could be read. */
  const readAxis = useCallback(async (): Promise<PriceCalibration | null> => {
    setReading(true);
    say(t("draw.ocrReading"));
    try {
      const found = await calibrateFromAxis(screenshot.url);
      if (!found) return null;
      update((doc) => ({ ...doc, calibration: found.calibration }));
      say(tn("draw.ocrDone", found.labels));
      return found.calibration;
    } finally {
      if (alive.current) setReading(false);
    }
  }, [update, say, screenshot.url, t, tn]);

  // Opening on a document without a calibration reads the axis at once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current || !loaded || drawing.calibration) return;
    started.current = true;
    readAxis().then(
      (found) => {
        if (!found) say(t("draw.ocrFailed"));
      },
      (error) => say(errorText(error), true),
    );
  }, [loaded, drawing.calibration, readAxis, say, t]);

  const onCalibrate = async () => {
    if (drawing.calibration) return startManual();
    try {
      const found = await readAxis();
      if (!found && alive.current) {
        startManual();
        say(t("draw.ocrFailedManual"));
      }
    } catch (error) {
      say(errorText(error), true);
    }
  };

  /** The calibration (read from the axis when missing), then the levels; null when it could not go on. */
  const levelsStep = async (): Promise<Extract<LevelsResult, { ok: true }> | null> => {
    const calibration = latest.current.calibration ?? (await readAxis());
    if (!calibration) {
      if (alive.current) startManual();
      say(t("draw.needCalibration"));
      return null;
    }
    const result = await autoLevels(screenshot, { ...latest.current, calibration }, size);
    if (!result.ok) {
      if (result.reason === "noImageCandles") say(t("draw.noImageCandles"), true);
      else say(t("draw.needCalibration"));
      return null;
    }
    // Shapes the trader drew meanwhile stay; the automatic ones are the new result's. (After the
    // card closed the change lands later, and the result's own document serves the next step.)
    let levelled = result.drawing;
    update((doc) => {
      levelled = {
        ...result.drawing,
        shapes: [...doc.shapes.filter((shape) => shape.source === "manual"), ...result.drawing.shapes.filter((shape) => shape.source !== "manual")],
      };
      return levelled;
    });
    return { ...result, drawing: levelled };
  };

  const onAutoLevels = async () => {
    setMessage(null);
    setLevelling(true);
    try {
      const result = await levelsStep();
      if (!result) return;
      const count = result.summary.zones.length;
      if (count === 0) say(t("draw.autoNone"));
      else say(tn(result.summary.from === "image" ? "draw.imageDone" : "draw.autoDone", count));
    } catch (error) {
      say(errorText(error), true);
    } finally {
      if (alive.current) setLevelling(false);
    }
  };

  // Whichever toolbar shows the screenshot when its AI action ends shows how it ended.
  const shownId = useRef(id);
  shownId.current = id;
  const aiTask = running?.task;
  useEffect(() => {
    if (!aiTask) return;
    const ended = (outcome: Message) => {
      if (outcome && alive.current && shownId.current === id) setMessage(outcome);
    };
    aiTask.then(ended, (error) => ended({ text: errorText(error), error: true }));
  }, [aiTask, id]);

  // One AI action per screenshot at a time, also while its levels step runs and across the toolbar
  // closing and opening again: a second answer landing after the first would replace its note.
  const onDrawWithAi = () => {
    if (!ai || !aiConfigured(ai.config) || runningDrawingAi(id)) return;
    const { config, depth } = ai;
    setMessage(null);
    startDrawingAi(id, async (asking) => {
      try {
        const result = await levelsStep();
        if (!result) return null;
        asking();
        if (depth === "full") {
          const read = await deepRead(config, screenshot, result.drawing, result.summary, size);
          // On the document as it is when the answer lands: what the trader did during the wait stays.
          update((doc) => mergeDeepRead(doc, result.drawing, read.drawing));
          return { text: t("draw.aiDoneFull"), error: false };
        }
        const note = await explainLevels(config, screenshot, result.summary);
        update((doc) => ({ ...doc, note }));
        return { text: t("draw.aiDone"), error: false };
      } catch (error) {
        return { text: errorText(error), error: true };
      }
    });
  };

  const submitPrice = (event: FormEvent) => {
    event.preventDefault();
    const outcome = submitCalibrationPrice(calibration, price, size.h, drawing.calibration);
    if (outcome.kind === "ignored") return;
    setPrice("");
    if (outcome.kind === "next") return setCalibration(outcome.steps);
    if (outcome.kind === "invalid") {
      setCalibration(outcome.steps);
      return say(t("draw.calInvalid"), true);
    }
    update((doc) => ({ ...doc, calibration: outcome.calibration }));
    setCalibration(NO_STEPS);
    setTool("select");
    say(t("draw.calDone"));
  };

  const configured = aiConfigured(ai?.config);
  const aiTip = !configured ? t("draw.noAi") : ai?.depth === "full" ? t("draw.fullTip") : t("draw.basicTip");
  const calibrating = tool === "calibrate";
  const pending = calibrating && calibration.pendingY !== null;
  const cal = drawing.calibration;

  let status: string;
  if (calibrating) status = t("draw.calStep", { n: calibration.points.length + 1 });
  else if (cal)
    status = `${t(CALIBRATED_KEYS[cal.source])} · ${fmtPrice(screenshot.symbol, priceAtY(cal, size.h))} – ${fmtPrice(screenshot.symbol, priceAtY(cal, 0))}`;
  else status = t("draw.hint");
  // A failed save matters more than any other line: the screen shows what is not stored.
  const line: Message = saveError ? { text: t("draw.saveFailed", { error: saveError }), error: true } : message;
  const lineText = line?.text ?? status;

  return (
    <div className="flex flex-col gap-2 rounded-xl border border-line bg-surface p-2.5" data-drawing-toolbar="">
      <div className="flex flex-wrap items-center gap-2">
        <Segmented
          options={TOOLS}
          value={calibrating ? ("" as Tool) : tool}
          onChange={setTool}
          label={t("draw.button")}
          format={(option) => t(`draw.tool.${option}`)}
        />
        <div role="radiogroup" aria-label={t("draw.tones")} className="flex gap-1 rounded-lg border border-line bg-surface p-1">
          {TONES.map((option) => (
            <button
              key={option}
              type="button"
              role="radio"
              aria-checked={option === tone}
              onClick={() => setTone(option)}
              className={cx(
                "flex h-7 items-center gap-1.5 rounded-md px-2.5 text-[12px] font-medium",
                option === tone ? "bg-elevated font-semibold text-fg" : "text-fg-secondary hover:bg-hover",
              )}
            >
              <span className={cx("h-2 w-2 rounded-full", TONE_DOT[option])} aria-hidden="true" />
              {t(`draw.tone.${option}`)}
            </button>
          ))}
        </div>
        <div className="ml-auto flex gap-2">
          <Button
            size="sm"
            variant="ghost"
            disabled={!hasMarks(drawing)}
            onClick={() => {
              setMessage(null);
              update((doc) => ({ ...doc, shapes: [], trend: null, note: null }));
            }}
          >
            {t("draw.clear")}
          </Button>
          <Button size="sm" variant="primary" onClick={onDone}>
            {t("draw.done")}
          </Button>
        </div>
      </div>

      <div className="flex flex-wrap items-center gap-2">
        <Button
          size="sm"
          variant={cal ? "bullSoft" : "bearSoft"}
          icon={Crosshair}
          loading={reading}
          title={t("draw.calibrateTip")}
          onClick={onCalibrate}
          data-calibrate=""
        >
          {reading ? t("draw.ocrBusy") : cal ? t("draw.recalibrate") : t("draw.calibrate")}
        </Button>
        {pending ? (
          <form className="flex items-center gap-2" onSubmit={submitPrice} data-calibration-form="">
            <label className="flex items-center gap-2 text-[12px] text-fg-secondary">
              {t("draw.calPrice", { n: calibration.points.length + 1 })}
              <input
                autoFocus
                inputMode="decimal"
                name="calibration-price"
                value={price}
                onChange={(event) => setPrice(event.target.value)}
                className="h-8 w-32 rounded-lg border border-line bg-surface px-2.5 text-[13px] text-fg outline-none focus:border-primary"
              />
            </label>
            <Button size="sm" variant="primary" type="submit" disabled={parseNumber(price) === undefined}>
              {t("draw.calSave")}
            </Button>
          </form>
        ) : (
          !calibrating && (
            <>
              <Button size="sm" icon={Layers} loading={levelling} disabled={reading} onClick={onAutoLevels} data-auto-levels="">
                {t("draw.auto")}
              </Button>
              <Button
                size="sm"
                icon={Sparkles}
                loading={aiSince !== null}
                disabled={!configured || reading || levelling || running !== null}
                title={aiTip}
                onClick={onDrawWithAi}
                data-draw-ai=""
              >
                {aiSince !== null
                  ? t("draw.aiBusy", { s: aiSeconds })
                  : configured && ai
                    ? `${t("draw.ai")} · ${t(`provider.depth.${ai.depth}`)}`
                    : t("draw.ai")}
              </Button>
            </>
          )
        )}
      </div>

      {line?.error && keyringFailureWords(line.text) !== null ? (
        // The keyring's words wrap, with its own text under the details: one cut line would hide both.
        <div role="alert" className="text-[12px] text-bear" data-drawing-message="">
          <KeyringAwareError message={line.text} />
        </div>
      ) : (
        <p
          title={lineText}
          role={line?.error ? "alert" : "status"}
          className={cx("truncate text-[12px]", line?.error ? "text-bear" : "text-fg-secondary")}
          data-drawing-message=""
        >
          {lineText}
        </p>
      )}
    </div>
  );
}

// The selected screenshot, large, with its drawings: browsing to its
// neighbours, full screen, and the drawing mode with its toolbar.
import { ChevronLeft, ChevronRight, Eye, EyeOff, Maximize2, PenLine } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { timeOfIso } from "../shell/chartTime";
import { useT } from "../shell/i18n/i18n";
import { Badge, Button } from "../shell/kit";
import { cx } from "../shell/kit/cx";
import type { ScreenshotRecord } from "./api";
import type { Tool } from "./canvasGeometry";
import { drawingLabels, hasMarks, type DrawingShape, type ShapeTone, type TrendDir } from "./drawing";
import { DrawingCanvas } from "./DrawingCanvas";
import { DrawingToolbar } from "./DrawingToolbar";
import { ImageStatus } from "./ImageStatus";
import { NO_STEPS, type CalibrationSteps } from "./manualCalibration";
import { tagTone } from "./tags";
import { fitBox } from "./timelineView";
import { useDrawing } from "./useDrawing";
import { useImageLoad } from "./useImageLoad";

export interface AutoTrend {
  timeframe: string;
  trend: TrendDir;
}

export interface ViewerCardProps {
  screenshot: ScreenshotRecord;
  older: ScreenshotRecord | null;
  newer: ScreenshotRecord | null;
  onSelect: (id: number) => void;
  onExpand: () => void;
  autoTrend: AutoTrend | null;
  drawingMode: boolean;
  onDrawingModeChange: (on: boolean) => void;
  /** Shown under the image while the drawing holds an AI note (the local-model note). */
  noteFooter?: ReactNode;
}

const AUTO_TREND: Record<TrendDir, { key: string; tone: "bull" | "bear" | "neutral" }> = {
  up: { key: "context.auto.up", tone: "bull" },
  down: { key: "context.auto.down", tone: "bear" },
  range: { key: "context.auto.range", tone: "neutral" },
};

export function ViewerCard({ screenshot, older, newer, onSelect, onExpand, autoTrend, drawingMode, onDrawingModeChange, noteFooter }: ViewerCardProps) {
  const { t } = useT();
  const { result, onLoad, onError } = useImageLoad(screenshot.url);
  const ready = result.status === "ready";
  const { drawing, loaded, loadError, saveError, update } = useDrawing(screenshot);
  const [shown, setShown] = useState(true);
  const [tool, setToolState] = useState<Tool>("select");
  const [tone, setTone] = useState<ShapeTone>("support");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [calibration, setCalibration] = useState<CalibrationSteps>(NO_STEPS);

  const setTool = useCallback((next: Tool) => {
    setToolState(next);
    if (next !== "select") setSelectedId(null);
  }, []);

  const leaveDrawing = () => {
    setToolState("select");
    setSelectedId(null);
    setCalibration(NO_STEPS);
    onDrawingModeChange(false);
  };

  // The image box follows the room it has.
  const room = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLElement | null>(null);
  const [roomSize, setRoomSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = room.current;
    if (!el) return;
    const measure = () => setRoomSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const size = ready ? result.size : null;
  const fitted = size ? fitBox(size, roomSize) : null;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.width = fitted ? `${fitted.w}px` : "100%";
    el.style.height = fitted ? `${fitted.h}px` : "100%";
  });

  const labels = drawingLabels(drawing);
  const drawn = hasMarks(drawing);
  const showLayer = ready && size && (drawingMode || (shown && drawn));
  const guides = drawingMode && tool === "calibrate" ? [...calibration.points.map((p) => p.y), ...(calibration.pendingY !== null ? [calibration.pendingY] : [])] : [];
  const note = drawing.note && (drawingMode || shown) ? drawing.note : null;
  const time = timeOfIso(screenshot.chartTime);

  const image = (
    <>
      <img
        src={screenshot.url}
        alt={t("timeline.chartAlt", { symbol: screenshot.symbol, tf: screenshot.timeframe, time })}
        draggable={false}
        onLoad={onLoad}
        onError={onError}
        className={cx("h-full w-full select-none object-contain", ready ? "motion-safe:animate-timeline-reveal" : "invisible absolute")}
      />
      {showLayer && (
        <div className="motion-safe:animate-timeline-reveal">
          <DrawingCanvas
            width={size.w}
            height={size.h}
            drawing={drawing}
            symbol={screenshot.symbol}
            trendLabel={labels.trendLabel}
            toneLabel={labels.toneLabel}
            editable={drawingMode}
            tool={tool}
            tone={tone}
            selectedId={selectedId}
            onSelect={setSelectedId}
            onChange={(shapes: DrawingShape[]) => update((doc) => ({ ...doc, shapes }))}
            onCalibratePoint={(y) => setCalibration({ ...calibration, pendingY: y })}
            guides={guides}
          />
        </div>
      )}
      {!ready && (
        <div className="absolute inset-0">
          <ImageStatus failed={result.status === "error"} />
        </div>
      )}
    </>
  );

  return (
    <section className="flex min-w-0 flex-1 flex-col gap-3 rounded-xl border border-line bg-surface p-4" data-viewer-card="">
      <header className="flex flex-wrap items-center gap-2">
        <h2 className="mr-auto text-[15px] font-semibold" data-viewer-title="">
          {screenshot.symbol} · {screenshot.timeframe} — {time}
        </h2>
        {!drawingMode && (
          <>
            <NeighbourButton icon={ChevronLeft} target={older} label={t("viewer.prev")} onSelect={onSelect} />
            <NeighbourButton icon={ChevronRight} target={newer} label={t("viewer.next")} onSelect={onSelect} after />
            {drawn && (
              <Button size="sm" variant="ghost" icon={shown ? EyeOff : Eye} onClick={() => setShown(!shown)}>
                {shown ? t("draw.hide") : t("draw.show")}
              </Button>
            )}
            <Button size="sm" icon={PenLine} disabled={!ready || !loaded} onClick={() => onDrawingModeChange(true)} data-draw-button="">
              {t("draw.button")}
            </Button>
            <Button size="sm" variant="ghost" icon={Maximize2} onClick={onExpand}>
              {t("timeline.fullScreen")}
            </Button>
          </>
        )}
      </header>

      {loadError !== null && (
        <p role="alert" className="text-[12px] text-bear" data-drawing-load-error="">
          {t("draw.loadFailed", { error: loadError })}
        </p>
      )}

      {/* Outside drawing mode the toolbar's line is gone: the card itself says the screen is not what is stored. */}
      {saveError !== null && !drawingMode && (
        <p role="alert" className="text-[12px] text-bear" data-drawing-save-error="">
          {t("draw.saveFailed", { error: saveError })}
        </p>
      )}

      {drawingMode && ready && size && (
        <DrawingToolbar
          screenshot={screenshot}
          size={size}
          drawing={drawing}
          loaded={loaded}
          update={update}
          saveError={saveError}
          tool={tool}
          setTool={setTool}
          tone={tone}
          setTone={setTone}
          calibration={calibration}
          setCalibration={setCalibration}
          onDone={leaveDrawing}
        />
      )}

      <div ref={room} className="relative flex h-[max(300px,calc(100vh-480px))] min-h-0 items-center justify-center">
        {drawingMode ? (
          <div ref={(el) => void (box.current = el)} className="relative rounded-sm outline outline-2 outline-primary/60" data-image-box="">
            {image}
          </div>
        ) : (
          <button
            type="button"
            ref={(el) => void (box.current = el)}
            aria-label={t("timeline.openFullScreen")}
            onClick={onExpand}
            className="relative block cursor-zoom-in"
            data-image-box=""
          >
            {image}
          </button>
        )}
      </div>

      {note && (
        <div className="flex flex-col gap-1 rounded-lg border border-line bg-elevated p-3 text-[12px]" data-ai-note="">
          <p className="font-semibold">
            {t("draw.noteTitle")} · {note.provider} · {note.model}
          </p>
          {note.structure && <p className="text-fg-secondary">{note.structure}</p>}
          <p className="whitespace-pre-line">{note.text}</p>
          {(["pattern", "above", "below"] as const).map((part) =>
            note[part] ? (
              <p key={part}>
                <span className="font-semibold">{t(`draw.note.${part}`)}</span> {note[part]}
              </p>
            ) : null,
          )}
          {noteFooter}
        </div>
      )}

      <footer className="flex flex-wrap items-center gap-1.5" data-viewer-badges="">
        <Badge>{screenshot.timeframe}</Badge>
        {screenshot.source && (
          <Badge>{t("timeline.source", { source: screenshot.source === "Other" ? t("upload.sourceOther") : screenshot.source })}</Badge>
        )}
        {autoTrend && <Badge tone={AUTO_TREND[autoTrend.trend].tone}>{t(AUTO_TREND[autoTrend.trend].key, { tf: autoTrend.timeframe })}</Badge>}
        {screenshot.tags.map((tag) => (
          <Badge key={tag} tone={tagTone(tag)}>
            {tag}
          </Badge>
        ))}
      </footer>
    </section>
  );
}

function NeighbourButton({
  icon,
  target,
  label,
  onSelect,
  after = false,
}: {
  icon: typeof ChevronLeft;
  target: ScreenshotRecord | null;
  label: string;
  onSelect: (id: number) => void;
  after?: boolean;
}) {
  const Icon = icon;
  return (
    <Button size="sm" variant="ghost" aria-label={label} title={label} disabled={!target} onClick={() => target && onSelect(target.id)}>
      {!after && <Icon size={16} aria-hidden="true" />}
      <span className="tabular-nums">{target ? timeOfIso(target.chartTime) : "—"}</span>
      {after && <Icon size={16} aria-hidden="true" />}
    </Button>
  );
}


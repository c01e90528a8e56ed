import { ChevronLeft, ChevronRight, Maximize, X, ZoomIn, ZoomOut } from "lucide-react";
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { useT } from "../shell/i18n/i18n";
import { cx } from "../shell/kit/cx";
import { LAYER_TOP } from "../shell/kit/layers";
import { ImageStatus } from "./ImageStatus";
import { useImageLoad } from "./useImageLoad";
import {
  clampZoom,
  DOUBLE_CLICK_SCALE,
  FIT,
  isZoomed,
  maxScale,
  PAN_TRANSITION,
  visiblePart,
  wheelFactor,
  ZOOM_STEP,
  zoomAbout,
  type Box,
  type Size,
  type Visible,
  type Zoom,
} from "./zoom";

export { ImageStatus } from "./ImageStatus";
export { useImageLoad, type ImageLoad } from "./useImageLoad";

export interface ViewerOverlayArgs {
  size: Size;
  zoom: Zoom;
  visible: Visible;
}

export interface ImageViewerProps {
  url: string;
  alt: string;
  title: ReactNode;
  meta?: ReactNode;
  onPrev?: (() => void) | null;
  onNext?: (() => void) | null;
  onClose: () => void;
  showLoading?: boolean;
  overlay?: (args: ViewerOverlayArgs) => ReactNode;
}

interface Measure {
  fit: number;
  box: Box;
  stage: Size;
}

export function ImageViewer({ url, alt, title, meta, onPrev = null, onNext = null, onClose, showLoading = false, overlay }: ImageViewerProps) {
  const { t } = useT();
  const titleId = useId();
  const { result, onLoad, onError } = useImageLoad(url);
  const ready = result.status === "ready";
  const [zoom, setZoom] = useState<Zoom>(FIT);
  const [measure, setMeasure] = useState<Measure | null>(null);
  const [dragging, setDragging] = useState(false);
  const stage = useRef<HTMLDivElement>(null);
  const img = useRef<HTMLImageElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const drag = useRef<{ id: number; x: number; y: number; from: Zoom } | null>(null);

  const max = maxScale(measure?.fit ?? null);
  const zoomed = isZoomed(zoom);

  // The latest values for the window and wheel listeners, which are added once.
  const live = useRef({ zoom, measure, max, ready, onPrev, onNext, onClose });
  live.current = { zoom, measure, max, ready, onPrev, onNext, onClose };

  useEffect(() => {
    setZoom(FIT);
    setMeasure(null);
  }, [url]);

  const remeasure = useCallback(() => {
    const image = img.current;
    const box = stage.current;
    if (!image || !box || result.status !== "ready") return;
    // offset* ignore the zoom transform: the box at scale 1.
    const place: Box = { left: image.offsetLeft, top: image.offsetTop, width: image.offsetWidth, height: image.offsetHeight };
    setMeasure({ fit: place.width / result.size.w, box: place, stage: { w: box.clientWidth, h: box.clientHeight } });
  }, [result]);

  useLayoutEffect(() => {
    remeasure();
    window.addEventListener("resize", remeasure);
    return () => window.removeEventListener("resize", remeasure);
  }, [remeasure]);

  // A resize may leave an offset beyond the new limits.
  useEffect(() => {
    setZoom((z) => clampZoom(z, measure?.box ?? null, measure?.stage ?? null));
  }, [measure]);

  const zoomTo = useCallback((scale: number, px = 0, py = 0) => {
    const { zoom: z, measure: m, max: limit } = live.current;
    setZoom(zoomAbout(z, scale, px, py, limit, m?.box ?? null, m?.stage ?? null));
  }, []);

  const pointFromCentre = (clientX: number, clientY: number) => {
    const rect = stage.current!.getBoundingClientRect();
    return { px: clientX - rect.left - rect.width / 2, py: clientY - rect.top - rect.height / 2 };
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { zoom: z, ready: isReady, onPrev: prev, onNext: next, onClose: close } = live.current;
      let handled = true;
      if (event.key === "Escape") close();
      else if (event.key === "ArrowLeft" && prev) prev();
      else if (event.key === "ArrowRight" && next) next();
      else if ((event.key === "+" || event.key === "=") && isReady) zoomTo(z.scale * ZOOM_STEP);
      else if (event.key === "-" && isReady) zoomTo(z.scale / ZOOM_STEP);
      else if (event.key === "0") setZoom(FIT);
      else handled = false;
      if (!handled) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    // Capture: the viewer hears its keys before the rest of the page.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [zoomTo]);

  useEffect(() => {
    const box = stage.current;
    if (!box) return;
    // Not passive: the page must not scroll under the viewer.
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      if (!live.current.ready) return;
      const { px, py } = pointFromCentre(event.clientX, event.clientY);
      zoomTo(live.current.zoom.scale * wheelFactor(event.deltaY, event.ctrlKey), px, py);
    };
    box.addEventListener("wheel", onWheel, { passive: false });
    return () => box.removeEventListener("wheel", onWheel);
  }, [zoomTo]);

  const onDoubleClick = (event: MouseEvent) => {
    if (!ready) return;
    if (zoomed) return setZoom(FIT);
    const { px, py } = pointFromCentre(event.clientX, event.clientY);
    zoomTo(DOUBLE_CLICK_SCALE, px, py);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !zoomed) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { id: event.pointerId, x: event.clientX, y: event.clientY, from: zoom };
    setDragging(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start || start.id !== event.pointerId) return;
    const moved = { ...start.from, x: start.from.x + event.clientX - start.x, y: start.from.y + event.clientY - start.y };
    setZoom(clampZoom(moved, measure?.box ?? null, measure?.stage ?? null));
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.id !== event.pointerId) return;
    drag.current = null;
    setDragging(false);
  };
  const onStageClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || zoomed) return;
    const rect = img.current?.getBoundingClientRect();
    const onImage = rect && event.clientX >= rect.left && event.clientX <= rect.right && event.clientY >= rect.top && event.clientY <= rect.bottom;
    if (!onImage) onClose();
  };

  // Transform and transition from script: the page's policy allows no inline style attributes.
  useLayoutEffect(() => {
    const transform = `translate(${zoom.x}px, ${zoom.y}px) scale(${zoom.scale})`;
    for (const el of [img.current, layer.current]) {
      if (!el) continue;
      el.style.transform = transform;
      el.style.transition = dragging ? "none" : PAN_TRANSITION;
    }
    if (layer.current && measure) {
      const { left, top, width, height } = measure.box;
      Object.assign(layer.current.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
    }
  });

  const hideImage = showLoading && !ready;
  const figure = zoomed && measure ? `${Math.round(measure.fit * zoom.scale * 100)}%` : t("viewer.fit");

  return (
    <div role="dialog" aria-modal="true" aria-labelledby={titleId} className={cx("fixed inset-x-0 bottom-0 z-[70] flex flex-col bg-black/95 text-white", LAYER_TOP)} data-image-viewer="">
      <header className="flex items-start gap-3 px-5 py-3">
        <div className="min-w-0 flex-1">
          <h2 id={titleId} className="truncate text-[15px] font-semibold">
            {title}
          </h2>
          {meta !== undefined && <p className="truncate text-[12px] text-white/60">{meta}</p>}
        </div>
        <button type="button" aria-label={t("common.close")} onClick={onClose} className="rounded-md p-1.5 text-white/80 hover:bg-white/10">
          <X size={20} aria-hidden="true" />
        </button>
      </header>

      <div
        ref={stage}
        data-viewer-stage=""
        onClick={onStageClick}
        onDoubleClick={onDoubleClick}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        className={cx("relative flex min-h-0 flex-1 touch-none items-center justify-center overflow-hidden", zoomed && (dragging ? "cursor-grabbing" : "cursor-grab"))}
      >
        <img
          ref={img}
          src={url}
          alt={alt}
          draggable={false}
          onLoad={onLoad}
          onError={onError}
          className={cx("pointer-events-none max-h-full max-w-full origin-center select-none", hideImage && "invisible absolute")}
        />
        {hideImage && (
          <div className="pointer-events-none absolute inset-0">
            <ImageStatus failed={result.status === "error"} dark />
          </div>
        )}
        {overlay && ready && measure && (
          <div ref={layer} className="pointer-events-none absolute origin-center">
            {overlay({ size: result.size, zoom, visible: visiblePart(measure.box, zoom, measure.stage) })}
          </div>
        )}
        {onPrev && (
          <RoundButton label={t("viewer.prev")} onClick={onPrev} className="left-4">
            <ChevronLeft size={22} aria-hidden="true" />
          </RoundButton>
        )}
        {onNext && (
          <RoundButton label={t("viewer.next")} onClick={onNext} className="right-4">
            <ChevronRight size={22} aria-hidden="true" />
          </RoundButton>
        )}
      </div>

      <footer className="flex flex-col items-center gap-1.5 px-5 py-3">
        <div className="flex items-center gap-2">
          <ToolButton label={t("viewer.zoomOut")} disabled={!zoomed} onClick={() => zoomTo(zoom.scale / ZOOM_STEP)}>
            <ZoomOut size={16} aria-hidden="true" />
          </ToolButton>
          <span className="w-14 text-center text-[12px] tabular-nums" data-viewer-zoom="">
            {figure}
          </span>
          <ToolButton label={t("viewer.zoomIn")} disabled={!ready || zoom.scale >= max - 1e-9} onClick={() => zoomTo(zoom.scale * ZOOM_STEP)}>
            <ZoomIn size={16} aria-hidden="true" />
          </ToolButton>
          <ToolButton label={t("viewer.fit")} disabled={!zoomed} onClick={() => setZoom(FIT)}>
            <Maximize size={16} aria-hidden="true" />
            <span className="text-[12px]">{t("viewer.fit")}</span>
          </ToolButton>
        </div>
        <p className="text-[11px] text-white/50">
          {t("viewer.hint")}
          {(onPrev || onNext) && t("viewer.hintNav")}
          {t("viewer.hintClose")}
        </p>
      </footer>
    </div>
  );
}

function RoundButton({ label, onClick, className, children }: { label: string; onClick: () => void; className: string; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
      onDoubleClick={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
      className={cx("absolute top-1/2 flex h-11 w-11 -translate-y-1/2 items-center justify-center rounded-full bg-white/10 hover:bg-white/20", className)}
    >
      {children}
    </button>
  );
}

function ToolButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className="flex h-8 items-center gap-1 rounded-md px-2 text-white/85 hover:bg-white/10 disabled:cursor-not-allowed disabled:opacity-35"
    >
      {children}
    </button>
  );
}

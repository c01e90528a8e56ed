// The SVG layer over a screenshot: zones, lines and arrows with their tags, the
// calibration guides and the trend badge; in an editable canvas also the tools
// that create, select, move and reshape them.
import { useEffect, useId, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { fmtPrice } from "../shell/pairs";
import { cx } from "../shell/kit/cx";
import {
  applyDrag,
  createdShape,
  dragMoved,
  HANDLE_RADIUS_UNITS,
  handlesOf,
  lineTagRect,
  placeZoneTags,
  toImagePoint,
  trendBadgeRect,
  type Drag,
  type Handle,
  type Point,
  type Tool,
  type View,
} from "./canvasGeometry";
import { priceAtY, SHAPE_TONES, type DrawingDocument, type DrawingShape, type ShapeTone, type ZoneShape } from "./drawing";
import type { Visible } from "./zoom";

export interface DrawingCanvasProps {
  width: number;
  height: number;
  drawing: DrawingDocument;
  symbol: string;
  trendLabel: string | null;
  toneLabel: (tone: ShapeTone) => string;
  editable?: boolean;
  tool?: Tool;
  tone?: ShapeTone;
  selectedId?: string | null;
  onSelect?: (id: string | null) => void;
  onChange?: (shapes: DrawingShape[]) => void;
  onCalibratePoint?: (y: number) => void;
  guides?: readonly number[];
  zoom?: number;
  visible?: Visible;
}

const WHOLE: Visible = { x0: 0, y0: 0, x1: 1, y1: 1 };

const TONE_STROKE: Record<ShapeTone, string> = { support: "stroke-bull", resistance: "stroke-bear", neutral: "stroke-primary" };
const TONE_FILL: Record<ShapeTone, string> = { support: "fill-bull", resistance: "fill-bear", neutral: "fill-primary" };
const TREND_STROKE = { up: "stroke-bull", down: "stroke-bear", range: "stroke-fg-secondary" } as const;

const isTyping = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));

export function DrawingCanvas({
  width,
  height,
  drawing,
  symbol,
  trendLabel,
  toneLabel,
  editable = false,
  tool = "select",
  tone = "support",
  selectedId = null,
  onSelect,
  onChange,
  onCalibratePoint,
  guides = [],
  zoom = 1,
  visible = WHOLE,
}: DrawingCanvasProps) {
  const svg = useRef<SVGSVGElement>(null);
  const markerBase = useId().replace(/:/g, "");
  const [scale, setScale] = useState(1);
  const [drag, setDrag] = useState<Drag | null>(null);

  // The displayed scale follows the element's size.
  useLayoutEffect(() => {
    const el = svg.current;
    if (!el) return;
    const measure = () => {
      const s = Math.min(el.clientWidth / width, el.clientHeight / height);
      setScale(Number.isFinite(s) && s > 0 ? s : 1);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [width, height]);

  const u = 1 / (scale * zoom);
  const view: View = { x0: visible.x0 * width, y0: visible.y0 * height, x1: visible.x1 * width, y1: visible.y1 * height };

  // The latest values for the window's key listener.
  const live = useRef({ editable, selectedId, shapes: drawing.shapes, onSelect, onChange });
  live.current = { editable, selectedId, shapes: drawing.shapes, onSelect, onChange };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = live.current;
      if (!now.editable || now.selectedId === null || isTyping(event.target)) return;
      if (event.key === "Delete" || event.key === "Backspace") {
        event.preventDefault();
        now.onChange?.(now.shapes.filter((shape) => shape.id !== now.selectedId));
        now.onSelect?.(null);
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        now.onSelect?.(null);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const pointOf = (event: { clientX: number; clientY: number }): Point =>
    toImagePoint(event.clientX, event.clientY, svg.current!.getBoundingClientRect(), width, height);

  const begin = (event: ReactPointerEvent, next: Drag) => {
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    setDrag(next);
  };

  const onBackgroundDown = (event: ReactPointerEvent<SVGRectElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const at = pointOf(event);
    if (tool === "calibrate") onCalibratePoint?.(at.y);
    else if (tool === "select") onSelect?.(null);
    else begin(event, { kind: "create", start: at, at });
  };

  const onShapeDown = (event: ReactPointerEvent, shape: DrawingShape) => {
    if (!editable || tool !== "select" || event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    onSelect?.(shape.id);
    const at = pointOf(event);
    begin(event, { kind: "move", id: shape.id, start: at, at });
  };

  const onHandleDown = (event: ReactPointerEvent, shape: DrawingShape, handle: Handle) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    begin(event, { kind: "handle", id: shape.id, handle, at: pointOf(event) });
  };

  const onMove = (event: ReactPointerEvent) => {
    if (!drag) return;
    const at = pointOf(event);
    setDrag({ ...drag, at });
  };

  const onUp = (event: ReactPointerEvent) => {
    if (!drag) return;
    const finished = { ...drag, at: pointOf(event) } as Drag;
    setDrag(null);
    if (finished.kind === "create") {
      const shape = createdShape(tool, finished.start, finished.at, u, tone);
      if (!shape) return;
      onChange?.([...drawing.shapes, shape]);
      onSelect?.(shape.id);
      return;
    }
    if (!dragMoved(finished)) return;
    onChange?.(drawing.shapes.map((shape) => applyDrag(shape, finished, height)));
  };

  const onCancel = () => {
    if (!drag) return;
    const finished = drag;
    setDrag(null);
    if (finished.kind !== "create" && dragMoved(finished)) onChange?.(drawing.shapes.map((shape) => applyDrag(shape, finished, height)));
  };

  const shapes = drag ? drawing.shapes.map((shape) => applyDrag(shape, drag, height)) : drawing.shapes;
  const preview = drag?.kind === "create" ? createdShape(tool, drag.start, drag.at, u, tone) : null;
  const selected = editable && tool === "select" ? shapes.find((shape) => shape.id === selectedId) ?? null : null;

  const badgeText = drawing.trend && trendLabel ? trendLabel : null;
  const badge = badgeText ? trendBadgeRect(badgeText, view, u) : null;
  const cal = drawing.calibration;
  const zoneText = (zone: ZoneShape): string => {
    let text = `${zone.key ? "★ " : ""}${zone.source === "ai" ? "≈ " : ""}${toneLabel(zone.tone)}`;
    if (cal) {
      const low = priceAtY(cal, Math.max(zone.y1, zone.y2));
      const high = priceAtY(cal, Math.min(zone.y1, zone.y2));
      text += ` · ${fmtPrice(symbol, low)} – ${fmtPrice(symbol, high)}`;
    }
    return text;
  };
  const zones = shapes.filter((shape): shape is ZoneShape => shape.kind === "zone");
  const tags = placeZoneTags(zones, zoneText, view, u, badge);

  const renderShape = (shape: DrawingShape, isPreview = false) => {
    const isSelected = !isPreview && shape.id === selected?.id;
    const dash = shape.source === "ai" ? `${6 * u} ${4 * u}` : undefined;
    const pointer = editable && tool === "select" && !isPreview;
    const down = pointer ? (event: ReactPointerEvent) => onShapeDown(event, shape) : undefined;
    if (shape.kind === "zone") {
      const top = Math.min(shape.y1, shape.y2);
      const h = Math.max(Math.abs(shape.y2 - shape.y1), u);
      return (
        <g key={isPreview ? "preview" : shape.id} data-shape={shape.kind} data-shape-id={isPreview ? undefined : shape.id} data-selected={isSelected || undefined} onPointerDown={down} className={cx(pointer && "cursor-move")}>
          <rect x={0} y={top} width={width} height={h} className={TONE_FILL[shape.tone]} fillOpacity={isSelected ? 0.24 : 0.14} />
          {[top, top + h].map((y, i) => (
            <line key={i} x1={0} x2={width} y1={y} y2={y} className={TONE_STROKE[shape.tone]} strokeWidth={1.5 * u} strokeDasharray={dash} />
          ))}
        </g>
      );
    }
    const label = !isPreview && shape.label ? shape.label : null;
    const tag = label ? lineTagRect(shape, label, view, u) : null;
    return (
      <g key={isPreview ? "preview" : shape.id} data-shape={shape.kind} data-shape-id={isPreview ? undefined : shape.id} data-selected={isSelected || undefined} onPointerDown={down} className={cx(pointer && "cursor-move")}>
        <line x1={shape.x1} y1={shape.y1} x2={shape.x2} y2={shape.y2} stroke="transparent" strokeWidth={14 * u} />
        <line
          x1={shape.x1}
          y1={shape.y1}
          x2={shape.x2}
          y2={shape.y2}
          className={TONE_STROKE[shape.tone]}
          strokeWidth={(isSelected ? 3 : 2.25) * u}
          strokeLinecap="round"
          strokeDasharray={dash}
          markerEnd={shape.kind === "arrow" ? `url(#${markerBase}-${shape.tone})` : undefined}
        />
        {tag && label && <Tag rect={tag} text={label} tone={shape.tone} u={u} />}
      </g>
    );
  };

  return (
    <svg
      ref={svg}
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="xMidYMid meet"
      className={cx("absolute inset-0 h-full w-full select-none", editable ? "touch-none" : "pointer-events-none")}
      onPointerMove={editable ? onMove : undefined}
      onPointerUp={editable ? onUp : undefined}
      onPointerCancel={editable ? onCancel : undefined}
      data-drawing-canvas={editable ? "editable" : "view"}
      aria-hidden="true"
    >
      <defs>
        {SHAPE_TONES.map((t) => (
          <marker key={t} id={`${markerBase}-${t}`} viewBox="0 0 10 10" refX={8} refY={5} markerWidth={5} markerHeight={5} orient="auto">
            <path d="M0,0 L10,5 L0,10 z" className={TONE_FILL[t]} />
          </marker>
        ))}
      </defs>
      {editable && (
        <rect
          x={0}
          y={0}
          width={width}
          height={height}
          fill="transparent"
          className={tool === "select" ? undefined : "cursor-crosshair"}
          onPointerDown={onBackgroundDown}
          data-drawing-surface=""
        />
      )}
      {shapes.map((shape) => renderShape(shape))}
      {preview && renderShape(preview, true)}
      {selected && <Handles shape={selected} width={width} u={u} onDown={onHandleDown} />}
      {tags.map(({ zone, text, rect }) => (
        <Tag key={zone.id} rect={rect} text={text} tone={zone.tone} u={u} />
      ))}
      {guides.map((y, i) => (
        <g key={`guide-${i}`} data-guide={y}>
          <line x1={0} x2={width} y1={y} y2={y} className="stroke-primary" strokeWidth={1.5 * u} strokeDasharray={`${5 * u} ${4 * u}`} />
          <circle cx={width - 14 * u} cy={y} r={5 * u} className="fill-primary" />
        </g>
      ))}
      {badge && badgeText && drawing.trend && (
        <g data-trend-badge="" className="pointer-events-none">
          <rect x={badge.x} y={badge.y} width={badge.w} height={badge.h} rx={4 * u} className={cx("fill-surface", TREND_STROKE[drawing.trend.dir])} fillOpacity={0.92} strokeWidth={1.5 * u} />
          <text x={badge.x + 8 * u} y={badge.y + 15 * u} fontSize={12 * u} fontWeight={600} className="fill-fg">
            {badgeText}
          </text>
        </g>
      )}
    </svg>
  );
}

function Tag({ rect, text, tone, u }: { rect: { x: number; y: number; w: number; h: number }; text: string; tone: ShapeTone; u: number }) {
  return (
    <g className="pointer-events-none" data-tag="">
      <rect x={rect.x} y={rect.y} width={rect.w} height={rect.h} rx={4 * u} className={TONE_FILL[tone]} />
      <text x={rect.x + 6 * u} y={rect.y + 13 * u} fontSize={11 * u} fontWeight={600} className="fill-white">
        {text}
      </text>
    </g>
  );
}

function Handles({ shape, width, u, onDown }: { shape: DrawingShape; width: number; u: number; onDown: (event: ReactPointerEvent, shape: DrawingShape, handle: Handle) => void }) {
  const handles = handlesOf(shape, width);
  return (
    <g data-handles="">
      {(Object.keys(handles) as Handle[]).map((handle) => (
        <circle
          key={handle}
          cx={handles[handle].x}
          cy={handles[handle].y}
          r={HANDLE_RADIUS_UNITS * u}
          className={cx("fill-surface cursor-grab", TONE_STROKE[shape.tone])}
          strokeWidth={1.5 * u}
          onPointerDown={(event) => onDown(event, shape, handle)}
          data-handle={handle}
        />
      ))}
    </g>
  );
}


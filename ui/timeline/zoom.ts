// The image viewer's zoom and pan arithmetic. Offsets are screen pixels from
// the stage centre; scale 1 is the fit.
export interface Zoom {
  scale: number;
  x: number;
  y: number;
}

export interface Size {
  w: number;
  h: number;
}

/** The image's place in the stage at scale 1. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const FIT: Zoom = { scale: 1, x: 0, y: 0 };
export const MAX_IMAGE_PIXELS_PER_SCREEN_PIXEL = 4;
export const ZOOM_STEP = 1.25;
export const DOUBLE_CLICK_SCALE = 2;
export const PAN_TRANSITION = "transform 120ms ease-out";

export const isZoomed = (zoom: Zoom): boolean => zoom.scale > 1.001;

/** At least twice the fit, at most 4 image pixels per screen pixel; 4 until the fit is known. */
export function maxScale(fitRatio: number | null): number {
  if (!fitRatio || !Number.isFinite(fitRatio) || fitRatio <= 0) return MAX_IMAGE_PIXELS_PER_SCREEN_PIXEL;
  return Math.max(2, MAX_IMAGE_PIXELS_PER_SCREEN_PIXEL / fitRatio);
}

/** The wheel's zoom factor; a pinch on a trackpad arrives as a wheel with Control held. */
export function wheelFactor(deltaY: number, ctrlKey: boolean): number {
  return Math.exp(-0.0015 * deltaY * (ctrlKey ? 8 : 1));
}

/** Back to fit at scale 1 or below; otherwise the image may not leave a gap it could cover. */
export function clampZoom(zoom: Zoom, box: Box | null, stage: Size | null): Zoom {
  if (zoom.scale <= 1) return FIT;
  if (!box || !stage) return zoom;
  const limit = (displayed: number, room: number, offset: number) => {
    const half = (displayed * zoom.scale - room) / 2;
    return half <= 0 ? 0 : Math.min(half, Math.max(-half, offset));
  };
  return { scale: zoom.scale, x: limit(box.width, stage.w, zoom.x), y: limit(box.height, stage.h, zoom.y) };
}

/** Zooms to `scale` keeping the point (px, py), relative to the stage centre, in place. */
export function zoomAbout(zoom: Zoom, scale: number, px: number, py: number, max: number, box: Box | null, stage: Size | null): Zoom {
  const next = Math.min(max, Math.max(1, scale));
  const f = next / zoom.scale;
  return clampZoom({ scale: next, x: px - (px - zoom.x) * f, y: py - (py - zoom.y) * f }, box, stage);
}

export interface Visible {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

const unit = (v: number): number => Math.min(1, Math.max(0, v));

/** The part of the image inside the stage, as fractions of its width and height. */
export function visiblePart(box: Box, zoom: Zoom, stage: Size): Visible {
  const W = box.width * zoom.scale;
  const H = box.height * zoom.scale;
  const L = box.left + box.width / 2 + zoom.x - W / 2;
  const T = box.top + box.height / 2 + zoom.y - H / 2;
  return { x0: unit(-L / W), y0: unit(-T / H), x1: unit((stage.w - L) / W), y1: unit((stage.h - T) / H) };
}

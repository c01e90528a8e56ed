// The drawings of a screenshot over the full-screen viewer, following its zoom.
import { drawingLabels } from "./drawing";
import { DrawingCanvas } from "./DrawingCanvas";
import type { ScreenshotRecord } from "./api";
import { useDrawing } from "./useDrawing";
import type { Size, Visible, Zoom } from "./zoom";

export interface DrawingOverlayProps {
  screenshot: ScreenshotRecord;
  size: Size;
  zoom: Zoom;
  visible: Visible;
}

export function DrawingOverlay({ screenshot, size, zoom, visible }: DrawingOverlayProps) {
  const { drawing } = useDrawing(screenshot);
  if (drawing.shapes.length === 0 && drawing.trend === null) return null;
  const { trendLabel, toneLabel } = drawingLabels(drawing);
  return (
    <DrawingCanvas
      width={size.w}
      height={size.h}
      drawing={drawing}
      symbol={screenshot.symbol}
      trendLabel={trendLabel}
      toneLabel={toneLabel}
      zoom={zoom.scale}
      visible={visible}
    />
  );
}

// Loading a screenshot for reading its pixels: anonymous cross-origin (the
// file scheme answers with the CORS header, so the canvas stays readable) and
// decoded before use.
import { translate } from "../shell/i18n/lookup";

export async function loadImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.crossOrigin = "anonymous";
  image.decoding = "async";
  image.src = url;
  try {
    await image.decode();
  } catch {
    throw new Error(translate("viewer.loadError"));
  }
  return image;
}

/** All pixels of the image at its natural size. */
export async function imagePixels(url: string): Promise<ImageData> {
  const image = await loadImage(url);
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const g = readableContext(canvas);
  g.drawImage(image, 0, 0);
  return g.getImageData(0, 0, canvas.width, canvas.height);
}

/** A 2D context marked for frequent reading of its pixels. */
export function readableContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const g = canvas.getContext("2d", { willReadFrequently: true });
  if (!g) throw new Error(translate("viewer.loadError"));
  return g;
}

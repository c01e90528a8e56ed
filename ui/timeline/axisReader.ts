// Text recognition of a screenshot's price axis in a web worker. The engine,
// its core and the English data are embedded assets under tesseract/ beside
// the page: nothing is fetched from elsewhere and nothing is cached.
import { createWorker, type Page, type Worker } from "tesseract.js";
import { simd } from "wasm-feature-detect";
import { AXIS_STRIP, axisWord, binarize, calibrationFromFit, fitAxis, stripScale, type AxisCalibration, type AxisWord } from "./axis";
import { loadImage, readableContext } from "./loadImage";

const LSTM_ONLY = 1;
const SPARSE_TEXT = "11";
export const AXIS_CHARACTERS = "0123456789,.";

// Relative to the page: the browser host serves the app below a secret path.
const ownUrl = (path: string): string => new URL(path, location.href).href;

interface Reader {
  worker: Worker;
  /** The plain core, not the SIMD one. */
  plain: boolean;
}

async function startWorker(plainAsked: boolean): Promise<Reader> {
  const plain = plainAsked || !(await simd());
  const worker = await createWorker("eng", LSTM_ONLY, {
    workerPath: ownUrl("tesseract/worker.min.js"),
    // The core script fetches its WebAssembly file beside it, which the web
    // view compiles while it streams in.
    corePath: ownUrl(plain ? "tesseract/tesseract-core-lstm.js" : "tesseract/tesseract-core-simd-lstm.js"),
    langPath: ownUrl("tesseract"),
    // Stored unpacked: the engine then reads it without inflating it first.
    gzip: false,
    cacheMethod: "none",
    // The page's policy starts workers only from our own scripts, never from blob: URLs.
    workerBlobURL: false,
  });
  await worker.setParameters({
    tessedit_char_whitelist: AXIS_CHARACTERS,
    tessedit_pageseg_mode: SPARSE_TEXT as never,
  });
  return { worker, plain };
}

let plainOnly = false;
let shared: Promise<Reader> | null = null;

function reader(): Promise<Reader> {
  if (!shared) {
    const starting = startWorker(plainOnly);
    shared = starting;
    starting.catch(() => {
      if (shared === starting) shared = null;
    });
  }
  return shared;
}

/** The one recognition worker of the run, started on first use; a failed start is tried again next time. */
export async function axisReader(): Promise<Worker> {
  return (await reader()).worker;
}

/** Recognises the canvas; where the SIMD core breaks at run time the plain core takes over for the run. */
async function recognize(canvas: HTMLCanvasElement): Promise<Page> {
  const used = await reader();
  try {
    return (await used.worker.recognize(canvas, {}, { blocks: true, text: false })).data;
  } catch (error) {
    // WebKitGTK's SIMD WebAssembly can fail inside the engine ("RuntimeError: Out of bounds memory access").
    if (used.plain || !/RuntimeError/.test(String(error))) throw error;
    plainOnly = true;
    if (shared && (await shared.catch(() => null)) === used) shared = null;
    used.worker.terminate().catch(() => undefined);
    return (await (await reader()).worker.recognize(canvas, {}, { blocks: true, text: false })).data;
  }
}

export interface AxisStrip {
  canvas: HTMLCanvasElement;
  /** The image column where the strip starts. */
  start: number;
  /** Canvas pixels per image pixel. */
  scale: number;
}

/** The right strip of the image, magnified and turned into dark text on light; null when it is too large to read. */
export function axisStripCanvas(image: CanvasImageSource & { naturalWidth: number; naturalHeight: number }): AxisStrip | null {
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  const start = Math.floor(width * AXIS_STRIP);
  const magnified = stripScale(width - start, height);
  if (magnified === null) return null;
  const canvas = document.createElement("canvas");
  canvas.width = Math.floor((width - start) * magnified);
  canvas.height = Math.floor(height * magnified);
  const g = readableContext(canvas);
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = "high";
  g.drawImage(image, start, 0, width - start, height, 0, 0, canvas.width, canvas.height);
  const pixels = g.getImageData(0, 0, canvas.width, canvas.height);
  binarize(pixels.data);
  g.putImageData(pixels, 0, 0);
  // The rows matter most: the scale the canvas's height really got.
  return { canvas, start, scale: canvas.height / height };
}

/** Every word of the recognition that reads as an axis price, in reading order. */
export function axisWordsOf(page: Pick<Page, "blocks">, { start, scale }: Pick<AxisStrip, "start" | "scale">): AxisWord[] {
  const words: AxisWord[] = [];
  for (const block of page.blocks ?? [])
    for (const paragraph of block.paragraphs)
      for (const line of paragraph.lines)
        for (const word of line.words) {
          const found = axisWord(word, start, scale);
          if (found) words.push(found);
        }
  return words;
}

/** The calibration read from the screenshot's price axis, or null when too few labels agree. */
export async function calibrateFromAxis(url: string): Promise<AxisCalibration | null> {
  const [, image] = await Promise.all([reader(), loadImage(url)]);
  const strip = axisStripCanvas(image);
  if (!strip) return null;
  const data = await recognize(strip.canvas);
  const fit = fitAxis(axisWordsOf(data, strip));
  return fit ? calibrationFromFit(fit) : null;
}

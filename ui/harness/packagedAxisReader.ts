// The axis reading with the engine in its packaged form: the WebAssembly as
// base64 inside the core script (compiled only once all of it is in) and the
// model gzip-compressed (inflated in script). The benchmark's baseline; the
// product reads with ../timeline/axisReader.
import { createWorker, type Worker } from "tesseract.js";
import { calibrationFromFit, fitAxis, type AxisCalibration } from "../timeline/axis";
import { AXIS_CHARACTERS, axisStripCanvas, axisWordsOf } from "../timeline/axisReader";
import { loadImage } from "../timeline/loadImage";

const ownUrl = (path: string): string => new URL(path, location.href).href;
let shared: Promise<Worker> | null = null;

async function start(): Promise<Worker> {
  const worker = await createWorker("eng", 1, {
    workerPath: ownUrl("tesseract/worker.min.js"),
    corePath: ownUrl("tesseract/packaged/"),
    langPath: ownUrl("tesseract/packaged"),
    gzip: true,
    cacheMethod: "none",
    workerBlobURL: false,
  });
  await worker.setParameters({ tessedit_char_whitelist: AXIS_CHARACTERS, tessedit_pageseg_mode: "11" as never });
  return worker;
}

export async function calibrateFromAxisPackaged(url: string): Promise<AxisCalibration | null> {
  const [worker, image] = await Promise.all([(shared ??= start()), loadImage(url)]);
  const strip = axisStripCanvas(image);
  if (!strip) return null;
  const page = (await worker.recognize(strip.canvas, {}, { blocks: true, text: false })).data;
  const fit = fitAxis(axisWordsOf(page, strip));
  return fit ? calibrationFromFit(fit) : null;
}

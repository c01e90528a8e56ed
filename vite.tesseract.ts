// The text-recognition engine as embedded assets under /tesseract/: the worker
// script, the two LSTM-only cores (SIMD and plain, each with its WebAssembly
// inside) and the English integer LSTM model, still gzip-compressed (the
// engine unzips it itself).
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import type { Plugin } from "vite";

const require = createRequire(import.meta.url);
const packageDir = (name: string): string => path.dirname(require.resolve(`${name}/package.json`));

export const TESSERACT_FILES: ReadonlyArray<readonly [name: string, source: () => string]> = [
  ["worker.min.js", () => path.join(packageDir("tesseract.js"), "dist", "worker.min.js")],
  ["tesseract-core-lstm.wasm.js", () => path.join(packageDir("tesseract.js-core"), "tesseract-core-lstm.wasm.js")],
  ["tesseract-core-simd-lstm.wasm.js", () => path.join(packageDir("tesseract.js-core"), "tesseract-core-simd-lstm.wasm.js")],
  ["eng.traineddata.gz", () => path.join(packageDir("@tesseract.js-data/eng"), "4.0.0_best_int", "eng.traineddata.gz")],
];

export function tesseractAssets(): Plugin {
  return {
    name: "tesseract-assets",
    apply: "build",
    generateBundle() {
      for (const [name, source] of TESSERACT_FILES)
        this.emitFile({ type: "asset", fileName: `tesseract/${name}`, source: readFileSync(source()) });
    },
  };
}

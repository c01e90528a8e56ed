// The text-recognition engine as embedded assets under /tesseract/: the worker
// script, the two LSTM-only cores (SIMD and plain), each a script beside its
// WebAssembly file, so that the web view compiles the WebAssembly while it
// arrives, and the English integer LSTM model unpacked here once, so that the
// engine reads it as it is instead of inflating it in script on every start.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { gunzipSync } from "node:zlib";
import type { Plugin } from "vite";

const require = createRequire(import.meta.url);
const packageDir = (name: string): string => path.dirname(require.resolve(`${name}/package.json`));
const core = (file: string) => () => readFileSync(path.join(packageDir("tesseract.js-core"), file));
const englishGz = () =>
  readFileSync(path.join(packageDir("@tesseract.js-data/eng"), "4.0.0_best_int", "eng.traineddata.gz"));

type Files = ReadonlyArray<readonly [name: string, bytes: () => Buffer]>;

export const TESSERACT_FILES: Files = [
  ["worker.min.js", () => readFileSync(path.join(packageDir("tesseract.js"), "dist", "worker.min.js"))],
  ["tesseract-core-lstm.js", core("tesseract-core-lstm.js")],
  ["tesseract-core-lstm.wasm", core("tesseract-core-lstm.wasm")],
  ["tesseract-core-simd-lstm.js", core("tesseract-core-simd-lstm.js")],
  ["tesseract-core-simd-lstm.wasm", core("tesseract-core-simd-lstm.wasm")],
  ["eng.traineddata", () => gunzipSync(englishGz())],
];

// The engine's packaged form (WebAssembly inside the script as base64, the
// model gzip-compressed), kept only for the benchmark's baseline.
export const TESSERACT_PACKAGED_FILES: Files = [
  ["tesseract-core-lstm.wasm.js", core("tesseract-core-lstm.wasm.js")],
  ["tesseract-core-simd-lstm.wasm.js", core("tesseract-core-simd-lstm.wasm.js")],
  ["eng.traineddata.gz", englishGz],
];

export function tesseractAssets(options: { packagedForm?: boolean } = {}): Plugin {
  return {
    name: "tesseract-assets",
    apply: "build",
    generateBundle() {
      for (const [name, bytes] of TESSERACT_FILES)
        this.emitFile({ type: "asset", fileName: `tesseract/${name}`, source: bytes() });
      if (options.packagedForm)
        for (const [name, bytes] of TESSERACT_PACKAGED_FILES)
          this.emitFile({ type: "asset", fileName: `tesseract/packaged/${name}`, source: bytes() });
    },
  };
}

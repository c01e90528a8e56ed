import { defineConfig, type Plugin } from "vite";
import tailwindcss from "@tailwindcss/vite";
import { tesseractAssets } from "./vite.tesseract.ts";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// The hosts serve /index.html: the harness page moves to the root of its folder,
// and its links, relative to where it was built, to where it now stands.
const pageAtRoot: Plugin = {
  name: "harness-page-at-root",
  writeBundle(options) {
    const dir = options.dir!;
    const page = readFileSync(path.join(dir, "harness", "index.html"), "utf8");
    writeFileSync(path.join(dir, "index.html"), page.replaceAll('"../assets/', '"./assets/'));
    rmSync(path.join(dir, "harness"), { recursive: true });
  },
};

// The screenshot harness for the browser and window tests; built apart from the product bundle.
export default defineConfig({
  root: "ui",
  publicDir: false,
  base: "./",  // as the product: served below the browser host's secret path
  // The engine's packaged form too, for bench/axis's baseline.
  plugins: [tailwindcss(), pageAtRoot, tesseractAssets({ packagedForm: true })],
  build: {
    outDir: "../build/harness-dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { input: fileURLToPath(new URL("./ui/harness/index.html", import.meta.url)) },
  },
  // As in the product build: the pattern search runs in a module worker.
  worker: { format: "es" },
});

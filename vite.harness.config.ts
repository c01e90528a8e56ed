import { defineConfig, type Plugin } from "vite";
import tailwindcss from "@tailwindcss/vite";
import { tesseractAssets } from "./vite.tesseract.ts";
import { renameSync, rmdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// The hosts serve /index.html: the harness page moves to the root of its folder
// (its asset links are absolute, so they still hold).
const pageAtRoot: Plugin = {
  name: "harness-page-at-root",
  writeBundle(options) {
    const dir = options.dir!;
    renameSync(path.join(dir, "harness", "index.html"), path.join(dir, "index.html"));
    rmdirSync(path.join(dir, "harness"));
  },
};

// The screenshot harness for the browser and window tests; built apart from the product bundle.
export default defineConfig({
  root: "ui",
  publicDir: false,
  plugins: [tailwindcss(), pageAtRoot, tesseractAssets()],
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

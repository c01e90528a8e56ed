import { defineConfig } from "vite";
import tailwindcss from "@tailwindcss/vite";
import { tesseractAssets } from "./vite.tesseract.ts";

// The interface is built into dist/ and packed into the executable.
export default defineConfig({
  root: "ui",
  publicDir: false,
  // Relative links: the browser host serves the app below a per-run secret
  // path, the window from its own scheme's root.
  base: "./",
  plugins: [tailwindcss(), tesseractAssets()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
    // Every asset is a file: the page's policy allows no data: sources.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  // The pattern search runs in a module worker.
  worker: { format: "es" },
  server: { port: 1420, strictPort: true },
});

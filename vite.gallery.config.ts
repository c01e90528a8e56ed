import { defineConfig } from "vite";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// The kit gallery for the browser tests; built apart from the product bundle.
export default defineConfig({
  root: "ui",
  publicDir: false,
  plugins: [tailwindcss()],
  build: {
    outDir: "../build/gallery-dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { input: fileURLToPath(new URL("./ui/gallery/index.html", import.meta.url)) },
  },
});

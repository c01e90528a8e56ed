import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["ui/**/*.test.{ts,tsx}"],
    environment: "jsdom",
    setupFiles: ["./vitest.setup.ts"],
    // A loaded machine can stretch a test's render and import far past the
    // five-second default; the limit still ends a test that hangs.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});

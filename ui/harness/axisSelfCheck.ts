// Reads the price axis of a generated chart saved as a screenshot, the way the
// drawing toolbar does, and reports how far the calibration lies from the
// chart's true rows. The window test reads the report line.
import { drawChart } from "../../e2e/support/chart-image.mjs";
import { saveScreenshotFile, screenshotUrlResolver } from "../timeline/api";
import { calibrateFromAxis } from "../timeline/axisReader";
import { yAtPrice } from "../timeline/drawing";

export async function runAxisSelfCheck(): Promise<void> {
  const started = performance.now();
  try {
    const chart = await drawChart({ dark: true });
    const path = await saveScreenshotFile(new Uint8Array(await chart.blob.arrayBuffer()), "png", "2024/06");
    const url = (await screenshotUrlResolver())(path);
    const found = await calibrateFromAxis(url);
    if (!found) throw new Error("no calibration was read");
    const { y0, p0, perPixel } = chart.truth;
    const error = Math.max(...chart.labelPrices.map((price) => Math.abs(yAtPrice(found.calibration, price) - (y0 + (price - p0) / perPixel))));
    const report = { labels: found.labels, maxErrorPx: Number(error.toFixed(3)), ms: Math.round(performance.now() - started), cal: found.calibration };
    if (error > 1) throw new Error(`the calibration is ${error.toFixed(2)} px off (${JSON.stringify(report)})`);
    console.log(`AXIS SELF-CHECK OK ${JSON.stringify(report)}`);
  } catch (error) {
    console.log(`AXIS SELF-CHECK FAILED ${error instanceof Error ? error.message : String(error)}`);
  }
}

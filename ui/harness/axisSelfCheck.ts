// Reads the price axis of a generated 1920 by 1080 chart saved as a
// screenshot, the way the drawing toolbar does, and reports how far the
// calibration lies from the chart's true rows, with the time of the first
// reading (the engine starts) and of two later ones. The window test reads the
// report line; bench/axis reads the times.
import { drawChart } from "../../e2e/support/chart-image.mjs";
import { getDb } from "../journal/db";
import { saveScreenshotFile, screenshotUrlResolver } from "../timeline/api";
import type { AxisCalibration } from "../timeline/axis";
import { calibrateFromAxis } from "../timeline/axisReader";
import { yAtPrice } from "../timeline/drawing";

type Reader = (url: string) => Promise<AxisCalibration | null>;

// On the console for the window test, on the page for a bench with no console.
function say(line: string): void {
  console.log(line);
  document.documentElement.dataset.axisSelfCheck = line;
}

export async function runAxisSelfCheck(read: Reader = calibrateFromAxis): Promise<void> {
  try {
    const chart = await drawChart({ dark: true, width: 1920, height: 1080 });
    // A file is saved for the journal the page opened: it opens it first, as the app's pages do.
    await getDb();
    const path = await saveScreenshotFile(new Uint8Array(await chart.blob.arrayBuffer()), "png", "2024/06");
    const url = (await screenshotUrlResolver())(path);
    const times: number[] = [];
    let found: AxisCalibration | null = null;
    for (let i = 0; i < 3; i++) {
      const started = performance.now();
      found = await read(url);
      times.push(Math.round(performance.now() - started));
      if (!found) throw new Error("no calibration was read");
    }
    const { y0, p0, perPixel } = chart.truth;
    const error = Math.max(...chart.labelPrices.map((price) => Math.abs(yAtPrice(found!.calibration, price) - (y0 + (price - p0) / perPixel))));
    const report = { labels: found!.labels, maxErrorPx: Number(error.toFixed(3)), firstMs: times[0], laterMs: times.slice(1), cal: found!.calibration };
    if (error > 1) throw new Error(`the calibration is ${error.toFixed(2)} px off (${JSON.stringify(report)})`);
    say(`AXIS SELF-CHECK OK ${JSON.stringify(report)}`);
  } catch (error) {
    say(`AXIS SELF-CHECK FAILED ${error instanceof Error ? error.message : String(error)}`);
  }
}

import { cleanup, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { native } from "../ai/testing/fakeNative";

vi.mock("../shell/bridge", async () => (await import("../ai/testing/fakeNative")).bridgeModule);

import { I18nProvider } from "../shell/i18n/i18n";
import { PairProvider } from "../shell/pairs";
import type { ScreenshotRecord } from "./api";
import { emptyDrawing } from "./drawing";
import { DrawingToolbar } from "./DrawingToolbar";
import { NO_STEPS } from "./manualCalibration";
import { ScreenshotDetails } from "./ScreenshotDetails";
import { UploadModal } from "./UploadModal";

const SHOT: ScreenshotRecord = {
  id: 1,
  filePath: "2024/05/1.png",
  url: "asset://localhost/1.png",
  chartTime: "2024-05-06T13:45",
  timeframe: "H1",
  symbol: "XAUUSD",
  source: "TradingView",
  note: null,
  tags: [],
};
const nothing = () => undefined;

const details = <ScreenshotDetails screenshot={SHOT} tagSuggestions={[]} onChanged={nothing} onDeleted={nothing} onError={nothing} />;
const upload = (
  <PairProvider>
    <UploadModal image={null} defaultTimeframe="H1" tagSuggestions={[]} onImage={nothing} onClose={nothing} onSaved={nothing} />
  </PairProvider>
);
const toolbar = (
  <DrawingToolbar
    screenshot={SHOT}
    size={{ w: 1200, h: 700 }}
    drawing={emptyDrawing()}
    loaded={false}
    update={() => true}
    tool="select"
    setTool={nothing}
    tone="support"
    setTone={nothing}
    calibration={NO_STEPS}
    setCalibration={nothing}
    onDone={nothing}
  />
);

beforeEach(() => native.reset());
afterEach(cleanup);

async function shown(locale: "en" | "id", element: ReactNode) {
  native.selects.push((query, values) =>
    query === "SELECT value FROM settings WHERE key = $1" && values[0] === "language" ? [{ value: locale }] : undefined,
  );
  render(<I18nProvider>{element}</I18nProvider>);
  await screen.findAllByRole("radiogroup");
  expect(document.documentElement.lang).toBe(locale);
}

/** The radio group of that name, with each option named by its own text only. */
async function group(name: string, options: string[]) {
  const found = await screen.findByRole("radiogroup", { name });
  expect(within(found).getAllByRole("radio").map((radio) => radio.textContent)).toEqual(options);
  for (const option of options) expect(within(found).getByRole("radio", { name: option })).toBeTruthy();
}

const TIMEFRAMES = ["M5", "M15", "H1", "H4", "D1"];

describe("radio groups are named from the dictionary, each option by its own text", () => {
  it.each([
    ["en", "the details' timeframe", details, "Timeframe", TIMEFRAMES],
    ["id", "the details' timeframe", details, "Timeframe", TIMEFRAMES],
    ["en", "the upload dialog's timeframe", upload, "Timeframe", TIMEFRAMES],
    ["id", "the upload dialog's timeframe", upload, "Timeframe", TIMEFRAMES],
    ["en", "the drawing tones", toolbar, "Level type", ["Support", "Resistance", "Neutral"]],
    ["id", "the drawing tones", toolbar, "Jenis level", ["Support", "Resistance", "Netral"]],
  ] as const)("%s: %s", async (locale, _what, element, name, options) => {
    await shown(locale, element);
    await group(name, [...options]);
  });
});

import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { native } from "../ai/testing/fakeNative";
import { KEYRING_CASES, textOutsideDetails } from "../ai/testing/keyringFailures";

vi.mock("../shell/bridge", async () => (await import("../ai/testing/fakeNative")).bridgeModule);
// The levels step measures the image; here it answers one automatic zone at once.
vi.mock("./autoLevels", async (original) => ({
  ...(await original<typeof import("./autoLevels")>()),
  autoLevels: async (_shot: unknown, doc: DrawingDocument) => ({
    ok: true,
    drawing: { ...doc, shapes: [...doc.shapes.filter((shape) => shape.source === "manual"), AUTO_ZONE] },
    summary: { trend: "range", last: 2650, zones: [{ tone: "support", low: 2640, high: 2645, touches: 3, shapeId: AUTO_ZONE.id }], candles: 60, from: "image" },
  }),
  swingsFromImage: async () => null,
}));

import { I18nProvider } from "../shell/i18n/i18n";
import type { ScreenshotRecord } from "./api";
import type { Tool } from "./canvasGeometry";
import type { DrawingDocument, ShapeTone, ZoneShape } from "./drawing";
import { DrawingToolbar } from "./DrawingToolbar";
import { NO_STEPS, type CalibrationSteps } from "./manualCalibration";
import { useDrawing, type DrawingStore } from "./useDrawing";

const AUTO_ZONE: ZoneShape = { id: "auto1", kind: "zone", tone: "support", source: "image", y1: 300, y2: 320 };
const CALIBRATED: DrawingDocument = {
  shapes: [],
  calibration: { y1: 100, p1: 2660, y2: 600, p2: 2610, source: "ocr" },
  trend: null,
  note: null,
};

// Each test its own screenshot ids: running actions and row work are kept per id for the whole run.
let nextId = 500;
const shot = (symbol: string): ScreenshotRecord => {
  const id = nextId++;
  return { id, filePath: `2024/05/${id}.png`, url: `asset://localhost/${id}.png`, chartTime: "2024-05-06T13:45", timeframe: "D1", symbol, source: null, note: null, tags: [] };
};

const stored = new Map<number, DrawingDocument>();
const store: DrawingStore = {
  load: async (id) => stored.get(id) ?? CALIBRATED,
  save: async (id, doc) => void stored.set(id, doc),
};

/** The viewer card's drawing mode, as far as the toolbar needs it. */
function Editor({ screenshot }: { screenshot: ScreenshotRecord }) {
  const { drawing, loaded, update } = useDrawing(screenshot, store);
  const [tool, setTool] = useState<Tool>("select");
  const [tone, setTone] = useState<ShapeTone>("support");
  const [calibration, setCalibration] = useState<CalibrationSteps>(NO_STEPS);
  if (!loaded) return null;
  return (
    <DrawingToolbar
      screenshot={screenshot}
      size={{ w: 1200, h: 700 }}
      drawing={drawing}
      loaded={loaded}
      update={update}
      tool={tool}
      setTool={setTool}
      tone={tone}
      setTone={setTone}
      calibration={calibration}
      setCalibration={setCalibration}
      onDone={() => undefined}
    />
  );
}

type Depth = "full" | "basic";
const COMMAND: Record<Depth, string> = { full: "deep_read_chart", basic: "explain_analysis" };
const TIP: Record<Depth, string> = {
  full: "Full: sends the screenshots; the AI marks key zones, draws the trend line and names the pattern",
  basic: "Basic: the AI explains the levels measured on this chart",
};
const DONE: Record<Depth, string> = {
  full: "The AI marked key zones, the trend line and the pattern — its note is under the chart.",
  basic: "The AI explained the levels — its note is under the chart.",
};

const promptOf = (args: Record<string, unknown>) => String((args.request as { prompt?: string } | undefined)?.prompt ?? args.prompt);
const askedFor = (depth: Depth, { symbol }: ScreenshotRecord) =>
  (native.pending.get(COMMAND[depth]) ?? []).filter((call) => promptOf(call.args).startsWith(`Instrument: ${symbol} `));
const noteText = (depth: Depth, { symbol }: ScreenshotRecord) => `${depth} read of ${symbol}`;

/** The AI answers the waiting read of that screenshot. */
async function answer(depth: Depth, screenshot: ScreenshotRecord, failure?: string) {
  const [call] = askedFor(depth, screenshot);
  const queue = native.pending.get(COMMAND[depth])!;
  queue.splice(queue.indexOf(call), 1);
  const text = noteText(depth, screenshot);
  const value =
    depth === "full"
      ? { read: { structure: "", key_zones: [], weak_zones: [], trend_line: [], pattern: { name: "none", points: [] }, explanation: text, above: "", below: "" }, elapsedMs: 1 }
      : { explanation: text };
  await act(async () => (failure ? call.reject(failure) : call.resolve(value)));
}

let editor: ReturnType<typeof render> | null = null;
const aiButton = () => document.querySelector<HTMLButtonElement>("[data-draw-ai]")!;
const line = () => document.querySelector("[data-drawing-message]")!;

/** Enters drawing mode on the screenshot (leaving it wherever it was) and waits for the AI settings. */
async function open(depth: Depth, screenshot: ScreenshotRecord) {
  editor?.unmount();
  editor = render(
    <I18nProvider>
      <Editor screenshot={screenshot} />
    </I18nProvider>,
  );
  await waitFor(() => expect(aiButton()?.title).toBe(TIP[depth]));
}

/** Presses Draw with AI and lets whatever it starts run up to the AI's question. */
async function press() {
  fireEvent.click(aiButton());
  await act(async () => new Promise((resolve) => setTimeout(resolve, 30)));
}

beforeEach(() => {
  native.reset();
  stored.clear();
  native.settings.set("ai_provider", "openai");
  native.settings.set("ai_model", "gpt-e2e");
  native.settings.set("ai_base_url", "http://127.0.0.1:9/v1");
});
afterEach(() => {
  editor = null;
  cleanup();
});

describe("Draw with AI runs once per screenshot at a time, also when drawing mode is left and entered again", () => {
  it.each([
    ["full", "Done", "note"],
    ["basic", "Done", "note"],
    ["full", "another screenshot", "note"],
    ["basic", "another screenshot", "note"],
    ["full", "Done", "failure"],
  ] as const)("%s depth, back after %s: asks nothing more, shows the read still running and gets its %s", async (depth, away, outcome) => {
    native.settings.set("ai_depth", depth);
    const [asked, other] = [shot("XAUUSD"), shot("EURUSD")];
    await open(depth, asked);
    await press();
    await waitFor(() => expect(askedFor(depth, asked)).toHaveLength(1));

    if (away === "another screenshot") await open(depth, other);
    else editor?.unmount();
    await open(depth, asked);
    await press();
    expect(askedFor(depth, asked)).toHaveLength(1);
    await waitFor(() => expect(aiButton().textContent).toMatch(/^AI is drawing… \d+s$/));
    expect(aiButton().disabled).toBe(true);

    await answer(depth, asked, outcome === "failure" ? "The provider is busy." : undefined);
    if (outcome === "failure") {
      await waitFor(() => expect(line().textContent).toBe("The provider is busy."));
      expect(line().getAttribute("role")).toBe("alert");
      expect(stored.get(asked.id)?.note ?? null).toBeNull();
    } else {
      await waitFor(() => expect(line().textContent).toBe(DONE[depth]));
      expect(stored.get(asked.id)?.note?.text).toBe(noteText(depth, asked));
    }
    expect(stored.has(other.id)).toBe(false);

    // The action is over: the next press asks again.
    expect(aiButton().textContent).toBe(`Draw with AI · ${depth === "full" ? "Full" : "Basic"}`);
    await press();
    await waitFor(() => expect(askedFor(depth, asked)).toHaveLength(1));
    await answer(depth, asked);
  });

  it.each([
    ["the first screenshot's answer first", 0],
    ["the second screenshot's answer first", 1],
  ] as const)("another screenshot's read runs beside it; with %s, each note lands on its own screenshot", async (_, firstAnswer) => {
    native.settings.set("ai_depth", "full");
    const shots = [shot("XAUUSD"), shot("GBPUSD")];
    await open("full", shots[0]);
    await press();
    await open("full", shots[1]);
    await press();
    await open("full", shots[0]);
    await press();
    await waitFor(() => expect(shots.map((s) => askedFor("full", s).length)).toEqual([1, 1]));

    await answer("full", shots[firstAnswer]);
    await answer("full", shots[1 - firstAnswer]);
    await waitFor(() => expect(shots.map((s) => stored.get(s.id)?.note?.text)).toEqual(shots.map((s) => noteText("full", s))));
    expect(shots.map((s) => stored.get(s.id)?.shapes.map((shape) => shape.id))).toEqual([["auto1"], ["auto1"]]);
    await waitFor(() => expect(line().textContent).toBe(DONE.full));
    expect(native.callsOf("deep_read_chart")).toHaveLength(2);
  });
});

describe("Draw with AI when the keyring cannot be used", () => {
  it.each(KEYRING_CASES.flatMap((failure) => (["full", "basic"] as const).map((depth) => ({ ...failure, depth }))))(
    "$depth depth, $name ($language): the dictionary's words in the message line, the native text only under the details",
    async ({ raw, language, shown, depth }) => {
      native.selects.push((query, values) =>
        query === "SELECT value FROM settings WHERE key = $1" && values[0] === "language" ? [{ value: language }] : undefined,
      );
      native.settings.set("ai_depth", depth);
      const asked = shot("XAUUSD");
      editor = render(
        <I18nProvider>
          <Editor screenshot={asked} />
        </I18nProvider>,
      );
      await waitFor(() => expect(aiButton()?.disabled).toBe(false));
      await press();
      await waitFor(() => expect(askedFor(depth, asked)).toHaveLength(1));
      await answer(depth, asked, raw);
      await waitFor(() => expect(textOutsideDetails(line())).toContain(shown));
      expect(line().getAttribute("role")).toBe("alert");
      expect(textOutsideDetails(document.body)).not.toMatch(/Secret Service|Could not switch|D-Bus/);
      expect(line().querySelector("details")?.textContent).toContain(raw);
      expect(aiButton().disabled).toBe(false);
    },
  );
});

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { native } from "./testing/fakeNative";
import { KEYRING_CASES, textOutsideDetails, type Language } from "./testing/keyringFailures";

vi.mock("../shell/bridge", async () => (await import("./testing/fakeNative")).bridgeModule);

import { I18nProvider } from "../shell/i18n/i18n";
import type { ScreenshotRecord } from "../timeline/api";
import { AiPanel } from "./AiPanel";
import type { ChartRead } from "./chartRead";
import { runningReads } from "./runningReads";

const SHOT: ScreenshotRecord = {
  id: 5,
  filePath: "2024/05/5.png",
  url: "asset://localhost/5.png",
  chartTime: "2024-05-06T13:45",
  timeframe: "H1",
  symbol: "XAUUSD",
  source: null,
  note: null,
  tags: [],
};

const READ: ChartRead = {
  structure: "downtrend",
  summary: "Lower highs since the London open.",
  observations: ["Each bounce stalls lower.", "Volume of wicks grows."],
  above: "2,660 — a close above ends the lower-high run.",
  below: "2,640 — a close below extends it.",
  key_levels: [{ label: "Swing high", price: "≈2,660" }],
};

interface StoredRow {
  id: number;
  provider: string;
  model: string;
  result_json: string;
  elapsed_ms: number | null;
  created_at: string;
}
let stored: StoredRow[];

function journal(kind = "openai", drawing: object | null = null) {
  native.settings.set("ai_provider", kind);
  native.settings.set("ai_model", "gpt-e2e");
  native.settings.set("ai_base_url", "http://127.0.0.1:9/v1");
  native.selects.push((query) => {
    if (query.includes("FROM ai_analyses")) return [...stored].reverse();
    if (query.includes("FROM screenshot_drawings")) return drawing ? [{ data_json: JSON.stringify(drawing) }] : [];
    if (query.includes("FROM screenshots s")) return [];
    return undefined;
  });
}

const insertedRows = () => native.executes.filter((e) => e.query.startsWith("INSERT INTO ai_analyses"));

function speak(language: Language) {
  native.selects.push((query, values) =>
    query === "SELECT value FROM settings WHERE key = $1" && values[0] === "language" ? [{ value: language }] : undefined,
  );
}

function mount(shot = SHOT) {
  return render(
    <MemoryRouter>
      <I18nProvider>
        <AiPanel screenshot={shot} />
      </I18nProvider>
    </MemoryRouter>,
  );
}

async function answerRead(outcome: { value?: unknown; error?: unknown }) {
  await waitFor(() => expect(native.waiting("analyze_chart")).toBe(1));
  if ("value" in outcome)
    stored.push({ id: stored.length + 1, provider: native.settings.get("ai_provider")!, model: "gpt-e2e", result_json: JSON.stringify(READ), elapsed_ms: 2345, created_at: "2024-05-06 12:00:00" });
  await act(async () => native.settle("analyze_chart", outcome));
}

beforeEach(() => {
  native.reset();
  stored = [];
  runningReads.clear();
});
afterEach(cleanup);

describe("AI panel", () => {
  it("offers the set-up link and sends nothing without a provider", async () => {
    journal("none");
    mount();
    await screen.findByText("Connect an AI");
    expect(screen.getByRole("link", { name: "Set up in Settings →" }).getAttribute("href")).toBe("/settings");
    expect(screen.queryByRole("button", { name: "Analyze" })).toBeNull();
    expect(native.aiCalls()).toEqual([]);
  });

  it("reads, stores and shows the read; a double click starts one read", async () => {
    journal();
    mount();
    await screen.findByText(/^The AI describes this screenshot and up to two earlier H1 screenshots of XAUUSD/);
    expect(screen.getByText(/^Screenshots are sent to OpenAI-compatible when you click Analyze\. For journaling/)).toBeTruthy();
    const analyze = screen.getByRole("button", { name: "Analyze" });
    fireEvent.click(analyze);
    fireEvent.click(analyze);
    await screen.findByRole("button", { name: "Reading chart… 0s" });
    await answerRead({ value: { read: READ, elapsedMs: 2345 } });
    await screen.findByText("Lower highs since the London open.");
    expect(native.callsOf("analyze_chart")).toHaveLength(1);
    expect(screen.getByText("Downtrend")).toBeTruthy();
    expect(screen.getByText("OpenAI-compatible · gpt-e2e")).toBeTruthy();
    expect(screen.getByText("≈2,660")).toBeTruthy();
    expect(screen.getByText(/^Analyzed \d\d:\d\d in 2\.3s$/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Analyze Again" })).toBeTruthy();
  });

  it("keeps a read running while the panel is gone and re-attaches to it with its start time", async () => {
    journal("local");
    const first = mount();
    fireEvent.click(await screen.findByRole("button", { name: "Analyze" }));
    await screen.findByText(/^If the model isn't in memory yet/);
    const since = runningReads.get(SHOT.id)!.since;
    first.unmount();
    mount();
    await screen.findByRole("button", { name: /^Reading chart… \d+s$/ });
    expect(runningReads.get(SHOT.id)!.since).toBe(since);
    fireEvent.click(screen.getByRole("button", { name: /^Reading chart/ }));
    await answerRead({ value: { read: READ, elapsedMs: 2345 } });
    await screen.findByText("Lower highs since the London open.");
    expect(native.callsOf("analyze_chart")).toHaveLength(1);
    expect(screen.getByText(/^Local models, especially small ones/)).toBeTruthy();
  });

  it("shows the command's message and stores nothing when the read fails", async () => {
    journal();
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Analyze" }));
    await answerRead({ error: "Choose a model in Settings → AI Provider." });
    expect((await screen.findByRole("alert")).textContent).toBe("Choose a model in Settings → AI Provider.");
    expect(screen.getByRole("button", { name: "Analyze" })).toBeTruthy();
    expect(insertedRows()).toEqual([]);
  });

  it.each(KEYRING_CASES)("words a read that could not use the keyring ($name, $language), the native text only under the details", async ({ raw, language, shown }) => {
    speak(language);
    journal();
    mount();
    fireEvent.click(await screen.findByRole("button", { name: language === "en" ? "Analyze" : "Analisis" }));
    await answerRead({ error: raw });
    const alert = await screen.findByRole("alert");
    expect(textOutsideDetails(alert)).toContain(shown);
    expect(textOutsideDetails(document.body)).not.toMatch(/Secret Service|Could not switch|D-Bus|No such file/);
    expect(alert.querySelector("details")?.textContent).toContain(raw);
    expect(insertedRows()).toEqual([]);
  });

  it("still shows a read whose insert failed, with the database's message", async () => {
    journal();
    native.executeFailure = "database or disk is full";
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Analyze" }));
    await waitFor(() => expect(native.waiting("analyze_chart")).toBe(1));
    await act(async () => native.settle("analyze_chart", { value: { read: READ, elapsedMs: 900 } }));
    await screen.findByText("Lower highs since the London open.");
    expect(screen.getByRole("alert").textContent).toBe("database or disk is full");
  });

  it("shows a stored read of an earlier version as legacy, without seconds when none were stored", async () => {
    journal("openai", { shapes: [{ id: "z", kind: "zone", tone: "support", source: "manual", y1: 1, y2: 9 }], calibration: null, trend: null, note: null });
    stored.push({ id: 1, provider: "chatgpt", model: "gpt-4o", result_json: JSON.stringify({ bias: "bullish", key_levels: [{ label: "R1", price: "2,650" }] }), elapsed_ms: null, created_at: "2024-05-06 12:00:00" });
    mount();
    await screen.findByText(/^Saved by an earlier version/);
    expect(screen.getByText("2,650")).toBeTruthy();
    expect(screen.getByText(/^Analyzed \d\d:\d\d$/)).toBeTruthy();
    expect(screen.getByText("Includes the levels drawn on this chart (Draw).")).toBeTruthy();
  });
});

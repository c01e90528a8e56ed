import { afterEach, describe, expect, it, vi } from "vitest";
import type { AiConfig } from "../ai";
import { setCurrentLocale } from "../shell/i18n/lookup";
import { analysisEvidence, analysisPrompt, explainAnalysis, type ExplainAnalysisRequest } from "./analysisExplain";
import type { CandleAnalysis } from "./levels";
import type { PatternSearchResult } from "./patternSearch";

afterEach(() => {
  setCurrentLocale("en");
  vi.unstubAllGlobals();
});

const ANCHOR_TS = Date.UTC(2024, 2, 13, 10) / 1000;

const analysis: CandleAnalysis = {
  anchor: 250,
  price: 2152.4,
  atr: 3.25,
  main: {
    trend: "up",
    highs: [
      { index: 200, ts: ANCHOR_TS - 50 * 3600, price: 2140, kind: "high" },
      { index: 230, ts: ANCHOR_TS - 20 * 3600, price: 2156.5, kind: "high" },
    ],
    lows: [
      { index: 210, ts: ANCHOR_TS - 40 * 3600, price: 2130, kind: "low" },
      { index: 240, ts: ANCHOR_TS - 10 * 3600, price: 2143.7, kind: "low" },
    ],
  },
  higher: null,
  support: { low: 2150, high: 2150.5, touches: 2 },
  resistance: { low: 2156, high: 2157, touches: 1 },
  momentum: "slowing",
  watch: {
    trend: "up",
    above: { low: 2156, high: 2157, touches: 1 },
    below: { low: 2150, high: 2150.5, touches: 2 },
    structureLevel: 2143.7,
  },
};

const search: PatternSearchResult = {
  anchor: 250,
  direction: 1,
  matches: [],
  counts: { continued: 4, reversed: 1, sideways: 2 },
  avgMove: 0.42,
  windowsSearched: 100,
  ms: 3,
};

const request = (fields: Partial<ExplainAnalysisRequest> = {}): ExplainAnalysisRequest => ({
  a: analysis,
  symbol: "XAUUSD",
  tf: "H1",
  facts: ["H1: higher low confirmed at 2,143.70", "Momentum is slowing — recent candles are smaller"],
  rows: [
    { label: "Nearest above", value: "2,156.00 – 2,157.00 · resistance", tone: "bear" },
    { label: "Last higher low", value: "A close below 2,143.70 ends the higher-low sequence" },
  ],
  patterns: search,
  timestamp: ANCHOR_TS,
  lag: 0,
  ...fields,
});

const config = (kind: AiConfig["kind"]): AiConfig => ({ kind, model: "m1", baseUrl: "http://127.0.0.1:9/v1" });

const FRAME = [
  "Instrument: XAUUSD (Gold), timeframe H1, last close 2,152.40.",
  "Structure on H1: Uptrend.",
  "Facts:\n- H1: higher low confirmed at 2,143.70\n- Momentum is slowing — recent candles are smaller",
  "Levels to watch:\n- Nearest above: 2,156.00 – 2,157.00 · resistance\n- Last higher low: A close below 2,143.70 ends the higher-low sequence",
];

describe("analysisPrompt", () => {
  it("gives a local model the facts and levels only", () => {
    expect(analysisPrompt("local", request())).toBe([...FRAME, "Write the explanation in English."].join("\n\n"));
  });

  it("adds the evidence as compact JSON for a cloud model", () => {
    const prompt = analysisPrompt("anthropic", request());
    const evidence = JSON.stringify(analysisEvidence(request()));
    expect(prompt).toBe([...FRAME, `Authoritative evidence (JSON):\n${evidence}`, "Write the explanation in English."].join("\n\n"));
  });

  it("asks for Indonesian when the interface is in Indonesian, keeping the frame in English", () => {
    setCurrentLocale("id");
    const prompt = analysisPrompt("local", request());
    expect(prompt.startsWith("Instrument: XAUUSD (Emas), timeframe H1, last close 2.152,40.")).toBe(true);
    expect(prompt.endsWith("\n\nTulis penjelasan dalam Bahasa Indonesia.")).toBe(true);
  });
});

describe("analysisEvidence", () => {
  it("lists its keys in order, with the time in ISO form and the pattern counts of the same anchor", () => {
    const evidence = analysisEvidence(request({ lag: 3 }));
    expect(Object.keys(evidence)).toEqual([
      "asOf",
      "price",
      "atr",
      "structure",
      "higherStructure",
      "support",
      "resistance",
      "momentum",
      "levelsToWatch",
      "dataLagCandles",
      "patterns",
      "limitations",
    ]);
    expect(evidence.asOf).toBe("2024-03-13T10:00:00.000Z");
    expect(evidence.dataLagCandles).toBe(3);
    expect(JSON.stringify(evidence.structure.highs[0])).toBe('{"index":200,"ts":1710144000,"price":2140,"kind":"high"}');
    expect(JSON.stringify(evidence.levelsToWatch)).toBe(
      '{"trend":"up","above":{"low":2156,"high":2157,"touches":1},"below":{"low":2150,"high":2150.5,"touches":2},"structureLevel":2143.7}',
    );
    expect(evidence.patterns).toMatchObject({
      count: 0,
      counts: { continued: 4, reversed: 1, sideways: 2 },
      direction: 1,
      averageMoveAtr: 0.42,
    });
    expect(evidence.limitations).toHaveLength(4);
  });

  it("leaves the patterns out when the search was for another anchor or did not run", () => {
    expect(analysisEvidence(request({ patterns: { ...search, anchor: 249 } })).patterns).toBeNull();
    expect(analysisEvidence(request({ patterns: null })).patterns).toBeNull();
  });
});

describe("explainAnalysis", () => {
  it("sends the provider settings and the prompt to explain_analysis", async () => {
    const fetchMock = vi.fn().mockResolvedValue(
      new Response('{"explanation":"Price sits between two levels."}', { headers: { "content-type": "application/json" } }),
    );
    vi.stubGlobal("fetch", fetchMock);
    await expect(explainAnalysis(config("local"), request())).resolves.toEqual({ explanation: "Price sits between two levels." });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("ipc/explain_analysis");
    const body = JSON.parse(init.body);
    expect(body.config).toMatchObject({ kind: "local", model: "m1", language: "en" });
    expect(body.prompt).toBe(analysisPrompt("local", request()));
  });

  it("sends nothing without a provider", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    expect(() => explainAnalysis(config("none"), request())).toThrow("No AI provider is set up.");
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

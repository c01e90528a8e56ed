import { afterEach, describe, expect, it, vi } from "vitest";
import { setCurrentLocale } from "../shell/i18n/lookup";
import type { PatternMatch, PatternOutcome, PatternSearchResult } from "./patternSearch";
import { explainPatterns, patternFacts, patternsPrompt, signedAtr, type PatternSearchContext } from "./patternSummary";
import type { Candle } from "./timeframes";

afterEach(() => {
  setCurrentLocale("en");
  vi.unstubAllGlobals();
});

const DAY = 86400;
// 2023-01-02 00:00 UTC, one candle a day up to the anchor at 2024-06-01 14:00 UTC.
const FIRST = Date.UTC(2023, 0, 2) / 1000;
const ANCHOR = 600;
const BARS: Candle[] = Array.from({ length: ANCHOR + 1 }, (_, i) => ({
  ts: i === ANCHOR ? Date.UTC(2024, 5, 1, 14) / 1000 : FIRST + i * DAY,
  open: 1,
  high: 1,
  low: 1,
  close: 1,
}));

const outcomeOf = (move: number): PatternOutcome => (move >= 0.5 ? "continued" : move <= -0.5 ? "reversed" : "sideways");

function match(end: number, similarity: number, move: number, drawdown = -0.3, peak = { move: 1, after: 3 }): PatternMatch {
  return {
    end,
    similarity,
    parts: { shape: 0.9, slope: 0.8, volatility: 0.9 },
    outcome: outcomeOf(move),
    move,
    peak,
    drawdown,
    priceFrom: 100,
    priceTo: 101,
  };
}

function result(matches: PatternMatch[], direction: 1 | -1 = 1): PatternSearchResult {
  const counts = { continued: 0, reversed: 0, sideways: 0 };
  for (const m of matches) counts[m.outcome] += 1;
  return {
    anchor: ANCHOR,
    direction,
    matches,
    counts,
    avgMove: matches.length ? matches.reduce((s, m) => s + m.move, 0) / matches.length : null,
    windowsSearched: 500,
    ms: 12,
  };
}

const context = (r: PatternSearchResult): PatternSearchContext => ({
  symbol: "XAUUSD",
  timeframe: "H1",
  bars: BARS,
  result: r,
  window: 30,
  lookAhead: 12,
  minSimilarity: 80,
});

/** n matches with the given moves repeated in order. */
const many = (n: number, moves: number[] = [1, -1, 0.2]) =>
  Array.from({ length: n }, (_, i) => match(10 + i * 20, 0.95 - i * 0.001, moves[i % moves.length]));

describe("patternFacts", () => {
  it("lists the split, the moves, the sample, the closest matches and the worst case", () => {
    const facts = patternFacts(context(result([match(100, 0.912, 1.2, -0.8), match(200, 0.9, -0.7, -1.25), match(300, 0.85, 0.1)])));
    expect(facts).toEqual([
      "Of 3 past windows, 1 continued (33%), 1 reversed (33%) and 1 went sideways (33%).",
      "The average move was +0.2 ATR over 12 candles (median +0.1 ATR); 1 ATR is one normal candle range.",
      "Only 3 matches — too few to rely on.",
      "Of the 3 closest matches, 1 continued and 1 reversed; the closest (91% similar) continued.",
      "In the worst case price moved −1.3 ATR against the uptrend within 12 candles.",
    ]);
  });

  it.each([
    [9, "Only 9 matches — too few to rely on."],
    [10, "10 matches is a modest sample."],
    [19, "19 matches is a modest sample."],
    [20, "20 matches from Jan 2023 to Jun 2024 is a reasonable sample."],
  ])("%i matches: %s", (n, line) => {
    expect(patternFacts(context(result(many(n))))[2]).toBe(line);
  });

  it.each([
    ["a median of +0.3 against an average of −0.1 is called out", [-1.6, 0.3, 0.3, 0.3, 0.2], "The typical (median) move was +0.3 ATR over 12 candles; the average −0.1 ATR is pulled by a few large moves, so trust the median more."],
    ["a median of +0.1 against −0.1 is too small to call out", [-1.3, 0.1, 0.1, 0.3, 0.3], "The average move was −0.1 ATR over 12 candles (median +0.1 ATR); 1 ATR is one normal candle range."],
  ])("%s", (_name, moves, line) => {
    const matches = moves.map((m, i) => match(10 + i * 20, 0.9, m));
    expect(patternFacts(context(result(matches)))[1]).toBe(line);
  });

  it("needs three matches for the closest-matches line and one for the worst case", () => {
    const two = patternFacts(context(result([match(100, 0.9, 1), match(200, 0.8, 1)], -1)));
    expect(two.some((f) => f.startsWith("Of the"))).toBe(false);
    expect(two.at(-1)).toBe("In the worst case price moved −0.3 ATR against the downtrend within 12 candles.");
    const none = patternFacts(context(result([])));
    expect(none).toEqual(["Of 0 past windows, 0 continued (0%), 0 reversed (0%) and 0 went sideways (0%).", "Only 0 matches — too few to rely on."]);
  });

  it("counts only the top five for the closest-matches line", () => {
    const matches = [0.6, 0.6, -0.6, 0.1, 0.1, -0.6, -0.6].map((m, i) => match(10 + i * 20, 0.9 - i * 0.01, m));
    expect(patternFacts(context(result(matches)))[3]).toBe(
      "Of the 5 closest matches, 2 continued and 1 reversed; the closest (90% similar) continued.",
    );
  });

  it("writes ATR figures with the interface's decimal mark", () => {
    setCurrentLocale("id");
    expect(signedAtr(-1.25)).toBe("−1,3 ATR");
    expect(signedAtr(0)).toBe("+0,0 ATR");
  });
});

describe("patternsPrompt", () => {
  it("sets out the search, its statistics, the top matches and the page's facts", () => {
    const matches = [
      match(100, 0.912, 1.24, -0.8, { move: 2.04, after: 7 }),
      match(200, 0.9, -0.66, -1.25, { move: 0, after: 0 }),
      match(300, 0.85, 0.1),
    ];
    const prompt = patternsPrompt(context(result(matches)));
    expect(prompt).toBe(
      [
        "Instrument: XAUUSD (Gold), timeframe H1. History searched: 2023-01-02 to 2024-06-01.",
        "Current window: last 30 candles, trending up, newYork session.",
        "Search: minimum similarity 80%, outcome measured over the next 12 candles; a move of 0.5 ATR or more counts as continued or reversed.",
        "Matches: 3. Continued 1 (33%), reversed 1 (33%), sideways 1 (33%).",
        "Move after, in ATR (+ = current trend's direction): average +0.2, median +0.1, range -0.7 to +1.2.",
        [
          "Top matches:",
          "- 91% similar, 2023-04-12: continued +1.2 ATR (best +2.0 after 7 candles, worst -0.8)",
          "- 90% similar, 2023-07-21: reversed -0.7 ATR (best +0.0 after 0 candles, worst -1.3)",
          "- 85% similar, 2023-10-29: sideways +0.1 ATR (best +1.0 after 3 candles, worst -0.3)",
        ].join("\n"),
        [
          "Facts (shown to the trader as bullet points under your headline):",
          ...patternFacts(context(result(matches))).map((f) => `- ${f}`),
        ].join("\n"),
        "Write a neutral headline that sums these facts up without a forecast or a direction, and a short caution. Keep points to one or two extra observations, or none.",
        "Write everything in English.",
      ].join("\n\n"),
    );
  });

  it("says there is nothing to average without matches, and asks for Indonesian in Indonesian", () => {
    setCurrentLocale("id");
    const prompt = patternsPrompt(context(result([], -1)));
    expect(prompt).toContain("trending down");
    expect(prompt).toContain("\n\nMatches: 0. Continued 0 (0%), reversed 0 (0%), sideways 0 (0%).\n\nNo moves to average.\n\nFacts");
    expect(prompt).not.toContain("Top matches:");
    expect(prompt.endsWith("Tulis semuanya dalam Bahasa Indonesia.")).toBe(true);
  });
});

describe("explainPatterns", () => {
  it("keeps the model's headline and caution but shows the page's own fact lines as the points", async () => {
    const reply = { headline: "Most windows continued.", points: ["Buy now.", "Price will rise."], caution: "Past results differ." };
    const fetchMock = vi.fn().mockResolvedValue(new Response(JSON.stringify(reply), { headers: { "content-type": "application/json" } }));
    vi.stubGlobal("fetch", fetchMock);
    const ctx = context(result([match(100, 0.9, 1), match(200, 0.8, -1), match(300, 0.7, 0)]));
    const summary = await explainPatterns({ kind: "openai", model: "gpt", baseUrl: "" }, ctx);
    expect(summary).toEqual({ headline: reply.headline, points: patternFacts(ctx), caution: reply.caution });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("ipc/explain_patterns");
    expect(JSON.parse(init.body)).toEqual({
      config: { kind: "openai", model: "gpt", baseUrl: null, language: "en" },
      prompt: patternsPrompt(ctx),
    });
  });

  it("passes the command's failure on unchanged", async () => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(new Response("The model returned an empty summary. Try again.", { status: 500 })));
    await expect(explainPatterns({ kind: "local", model: "m", baseUrl: "" }, context(result([])))).rejects.toBe(
      "The model returned an empty summary. Try again.",
    );
  });
});

// The request behind "Explain with AI" on the analysis page: the facts and
// levels in the interface language, and for cloud models the evidence as JSON.
import { toProviderConfig, type AiConfig } from "../ai";
import { invoke } from "../shell/bridge";
import { currentLocale, translate } from "../shell/i18n/lookup";
import { fmtPrice, pairName } from "../shell/pairs/catalogue";
import type { WatchRow } from "./analysisFacts";
import { TREND_LABEL_KEYS, type CandleAnalysis } from "./levels";
import type { PatternSearchResult } from "./patternSearch";

export interface ExplainAnalysisRequest {
  a: CandleAnalysis;
  symbol: string;
  tf: string;
  facts: readonly string[];
  rows: readonly WatchRow[];
  /** The pattern search of the same anchor, when one finished. */
  patterns: PatternSearchResult | null;
  /** UTC Unix seconds of the anchor candle. */
  timestamp: number;
  /** Candles missing between the data and the picked moment; 0 when none. */
  lag: number;
}

export const PATTERN_INTERPRETATION =
  "past windows in the trader's own data; continued/reversed are relative to pattern direction, not necessarily the structural trend; overlapping samples are not independent; similarity is not a probability or a forecast";

export const EVIDENCE_LIMITATIONS = [
  "Imported historical candles only; asOf is not a live quote or proof the last candle has closed.",
  "No news calendar, spread, execution costs, account risk or live order flow supplied.",
  "This describes the chart; it is not a forecast, a signal or a recommendation.",
  "Null levels or missing higher timeframe/pattern data mean unavailable, not confirmation.",
];

/** The evidence object; its keys are in the order the model is told about. */
export function analysisEvidence(request: ExplainAnalysisRequest) {
  const { a, patterns } = request;
  return {
    asOf: new Date(request.timestamp * 1000).toISOString(),
    price: a.price,
    atr: a.atr,
    structure: a.main,
    higherStructure: a.higher,
    support: a.support,
    resistance: a.resistance,
    momentum: a.momentum,
    levelsToWatch: a.watch,
    dataLagCandles: request.lag,
    patterns:
      patterns && patterns.anchor === a.anchor
        ? {
            count: patterns.matches.length,
            counts: {
              continued: patterns.counts.continued,
              reversed: patterns.counts.reversed,
              sideways: patterns.counts.sideways,
            },
            direction: patterns.direction,
            averageMoveAtr: patterns.avgMove,
            interpretation: PATTERN_INTERPRETATION,
          }
        : null,
    limitations: EVIDENCE_LIMITATIONS,
  };
}

/** The user prompt; local models get no evidence block. */
export function analysisPrompt(kind: string, request: ExplainAnalysisRequest): string {
  const { a, symbol, tf } = request;
  const blocks = [
    `Instrument: ${symbol} (${pairName(symbol)}), timeframe ${tf}, last close ${fmtPrice(symbol, a.price)}.`,
    `Structure on ${tf}: ${translate(TREND_LABEL_KEYS[a.main.trend])}.`,
    ["Facts:", ...request.facts.map((fact) => `- ${fact}`)].join("\n"),
    ["Levels to watch:", ...request.rows.map((row) => `- ${row.label}: ${row.value}`)].join("\n"),
  ];
  if (kind !== "local") blocks.push(`Authoritative evidence (JSON):\n${JSON.stringify(analysisEvidence(request))}`);
  blocks.push(currentLocale() === "id" ? "Tulis penjelasan dalam Bahasa Indonesia." : "Write the explanation in English.");
  return blocks.join("\n\n");
}

export function explainAnalysis(config: AiConfig, request: ExplainAnalysisRequest): Promise<{ explanation: string }> {
  // Throws before anything is sent when no provider is set up.
  const provider = toProviderConfig(config);
  return invoke<{ explanation: string }>("explain_analysis", {
    config: provider,
    prompt: analysisPrompt(config.kind, request),
  });
}

// What the patterns page says about a search in its own words (the fact
// lines) and what it sends the model for a summary (the prompt).
import { toProviderConfig, type AiConfig } from "../ai";
import { invoke } from "../shell/bridge";
import { fmtFixed } from "../shell/format";
import { currentLocale, LOCALE_TAGS, translate } from "../shell/i18n/lookup";
import { pairName } from "../shell/pairs/catalogue";
import { sessionAt } from "./levels";
import type { PatternSearchResult } from "./patternSearch";
import type { Candle } from "./timeframes";

export interface PatternSearchContext {
  symbol: string;
  timeframe: string;
  bars: readonly Candle[];
  result: PatternSearchResult;
  window: number;
  lookAhead: number;
  /** Percent. */
  minSimilarity: number;
}

/** "+1.2 ATR" / "−0.4 ATR", with the interface's decimal mark and a true minus sign. */
export const signedAtr = (x: number): string => `${x >= 0 ? "+" : "−"}${fmtFixed(Math.abs(x), 1)} ATR`;

/** "+1.2" / "-0.4" for the model. */
const signed = (x: number): string => `${x >= 0 ? "+" : ""}${x.toFixed(1)}`;

const percentOf = (part: number, total: number): number => (total > 0 ? Math.round((part / total) * 100) : 0);

const utcDay = (seconds: number): string => new Date(seconds * 1000).toISOString().slice(0, 10);

function monthYear(seconds: number): string {
  return new Intl.DateTimeFormat(LOCALE_TAGS[currentLocale()], { month: "short", year: "numeric" }).format(
    new Date(seconds * 1000),
  );
}

function moveStats(result: PatternSearchResult) {
  const moves = result.matches.map((m) => m.move).sort((a, b) => a - b);
  return { moves, median: moves[Math.floor(moves.length / 2)] };
}

export function patternFacts({ bars, result, lookAhead }: PatternSearchContext): string[] {
  const n = result.matches.length;
  const { continued: c, reversed: v, sideways: s } = result.counts;
  const facts = [
    translate("patterns.fact.split", {
      n,
      c,
      cp: percentOf(c, n),
      v,
      vp: percentOf(v, n),
      s,
      sp: percentOf(s, n),
    }),
  ];

  const { median } = moveStats(result);
  if (result.avgMove !== null && median !== undefined) {
    const avg = result.avgMove;
    const skewed = avg >= 0 !== median >= 0 && Math.abs(median) >= 0.2;
    facts.push(
      translate(skewed ? "patterns.fact.skew" : "patterns.fact.avg", {
        median: signedAtr(median),
        avg: signedAtr(avg),
        n: lookAhead,
      }),
    );
  }

  if (n < 10) facts.push(translate("patterns.fact.sampleFew", { n }));
  else if (n < 20) facts.push(translate("patterns.fact.sampleModest", { n }));
  else {
    facts.push(
      translate("patterns.fact.sampleOk", { n, from: monthYear(bars[0].ts), to: monthYear(bars[result.anchor].ts) }),
    );
  }

  const top = result.matches.slice(0, 5);
  if (top.length >= 3) {
    facts.push(
      translate("patterns.fact.top", {
        n: top.length,
        c: top.filter((m) => m.outcome === "continued").length,
        v: top.filter((m) => m.outcome === "reversed").length,
        sim: Math.round(top[0].similarity * 100),
        outcome: translate(`patterns.fact.outcome.${top[0].outcome}`),
      }),
    );
  }

  if (n > 0) {
    const worst = Math.min(...result.matches.map((m) => m.drawdown));
    facts.push(
      translate("patterns.fact.worst", {
        worst: signedAtr(worst),
        trend: translate(result.direction === 1 ? "patterns.fact.up" : "patterns.fact.down"),
        n: lookAhead,
      }),
    );
  }
  return facts;
}

export function patternsPrompt(context: PatternSearchContext): string {
  const { symbol, timeframe, bars, result, window, lookAhead, minSimilarity } = context;
  const n = result.matches.length;
  const { continued: c, reversed: v, sideways: s } = result.counts;
  const anchorTs = bars[result.anchor].ts;
  const blocks = [
    `Instrument: ${symbol} (${pairName(symbol)}), timeframe ${timeframe}. History searched: ${utcDay(bars[0].ts)} to ${utcDay(anchorTs)}.`,
    `Current window: last ${window} candles, trending ${result.direction === 1 ? "up" : "down"}, ${sessionAt(anchorTs)} session.`,
    `Search: minimum similarity ${minSimilarity}%, outcome measured over the next ${lookAhead} candles; a move of 0.5 ATR or more counts as continued or reversed.`,
    `Matches: ${n}. Continued ${c} (${percentOf(c, n)}%), reversed ${v} (${percentOf(v, n)}%), sideways ${s} (${percentOf(s, n)}%).`,
  ];
  if (n === 0 || result.avgMove === null) {
    blocks.push("No moves to average.");
  } else {
    const { moves, median } = moveStats(result);
    blocks.push(
      `Move after, in ATR (+ = current trend's direction): average ${signed(result.avgMove)}, median ${signed(median)}, range ${signed(moves[0])} to ${signed(moves[moves.length - 1])}.`,
    );
    const lines = result.matches
      .slice(0, 5)
      .map(
        (m) =>
          `- ${Math.round(m.similarity * 100)}% similar, ${utcDay(bars[m.end].ts)}: ${m.outcome} ${signed(m.move)} ATR (best ${signed(m.peak.move)} after ${m.peak.after} candles, worst ${signed(m.drawdown)})`,
      );
    blocks.push(["Top matches:", ...lines].join("\n"));
  }
  blocks.push(
    ["Facts (shown to the trader as bullet points under your headline):", ...patternFacts(context).map((f) => `- ${f}`)].join("\n"),
  );
  blocks.push(
    "Write a neutral headline that sums these facts up without a forecast or a direction, and a short caution. Keep points to one or two extra observations, or none.",
  );
  blocks.push(currentLocale() === "id" ? "Tulis semuanya dalam Bahasa Indonesia." : "Write everything in English.");
  return blocks.join("\n\n");
}

export interface PatternSummary {
  headline: string;
  points: string[];
  caution: string;
}

/** The model words the headline and the caution; the points are always the page's own fact lines. */
export async function explainPatterns(config: AiConfig, context: PatternSearchContext): Promise<PatternSummary> {
  const provider = toProviderConfig(config);
  const answer = await invoke<PatternSummary>("explain_patterns", { config: provider, prompt: patternsPrompt(context) });
  return { headline: answer.headline, points: patternFacts(context), caution: answer.caution };
}

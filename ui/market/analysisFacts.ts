// The analysis in words: the fact lines and the three levels-to-watch rows,
// in the interface language.
import { fmtDate, fmtFixed } from "../shell/format";
import { translate } from "../shell/i18n/lookup";
import { fmtPrice } from "../shell/pairs/catalogue";
import type { CandleAnalysis, PriceZone } from "./levels";

export type WatchTone = "bull" | "bear";

export interface WatchRow {
  label: string;
  value: string;
  tone?: WatchTone;
}

const NONE = "—";

const dateOf = (seconds: number): string => fmtDate(new Date(seconds * 1000));

const percentFrom = (level: number, price: number): string => fmtFixed((Math.abs(level - price) / price) * 100, 1);

export function analysisFacts(
  analysis: CandleAnalysis,
  symbol: string,
  timeframe: string,
  higherTimeframe: string | null,
): string[] {
  const facts: string[] = [];
  const price = (value: number) => fmtPrice(symbol, value);
  const { higher, main, watch, resistance, support } = analysis;

  if (higher && higherTimeframe) {
    const firstSwing = Math.min(higher.highs[0]?.ts ?? Infinity, higher.lows[0]?.ts ?? Infinity);
    const date = higher.trend === "range" || !Number.isFinite(firstSwing) ? "" : dateOf(firstSwing);
    facts.push(translate(`analysis.fact.higher.${higher.trend}`, { tf: higherTimeframe, date }));
  }

  const newerLow = main.lows.at(-1);
  const newerHigh = main.highs.at(-1);
  if (watch.trend === "range") {
    facts.push(translate("analysis.fact.main.range", { tf: timeframe, low: price(watch.low), high: price(watch.high) }));
  } else if (main.trend === "up" && newerLow) {
    facts.push(translate("analysis.fact.main.up", { tf: timeframe, price: price(newerLow.price) }));
  } else if (main.trend === "down" && newerHigh) {
    facts.push(translate("analysis.fact.main.down", { tf: timeframe, price: price(newerHigh.price) }));
  }

  if (main.trend !== "down" && resistance) {
    facts.push(
      translate("analysis.fact.belowResistance", {
        pct: percentFrom(resistance.low, analysis.price),
        price: price(resistance.low),
      }),
    );
  } else if (main.trend === "down" && support) {
    facts.push(
      translate("analysis.fact.aboveSupport", {
        pct: percentFrom(support.high, analysis.price),
        price: price(support.high),
      }),
    );
  }

  facts.push(translate(`analysis.fact.momentum.${analysis.momentum}`));
  return facts;
}

export function watchRows(analysis: CandleAnalysis, symbol: string): WatchRow[] {
  const price = (value: number | null | undefined) => (value == null ? NONE : fmtPrice(symbol, value));
  const zoneText = (zone: PriceZone | null, kindKey: string) =>
    zone ? `${price(zone.low)} – ${price(zone.high)} · ${translate(kindKey)}` : NONE;
  const { watch } = analysis;

  if (watch.trend === "range") {
    return [
      { label: translate("analysis.watch.range"), value: `${price(watch.low)} – ${price(watch.high)}` },
      { label: translate("analysis.watch.rangeAbove", { price: price(watch.high) }), value: translate("analysis.watch.endsUp") },
      { label: translate("analysis.watch.rangeBelow", { price: price(watch.low) }), value: translate("analysis.watch.endsDown") },
    ];
  }
  const up = watch.trend === "up";
  return [
    { label: translate("analysis.watch.above"), value: zoneText(watch.above, "analysis.watch.resistance"), tone: "bear" },
    { label: translate("analysis.watch.below"), value: zoneText(watch.below, "analysis.watch.support"), tone: "bull" },
    {
      label: translate(up ? "analysis.watch.hl" : "analysis.watch.lh"),
      value:
        watch.structureLevel === null
          ? NONE
          : translate(up ? "analysis.watch.hlNote" : "analysis.watch.lhNote", { price: price(watch.structureLevel) }),
    },
  ];
}

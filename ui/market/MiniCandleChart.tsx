// A small candle chart: an SVG 10 units per slot wide and 100 high, stretched
// to its box, with the texts laid over it in HTML so they stay crisp. Pages
// show dozens of these at once, so the candles are drawn as a few paths
// rather than two elements each.
import type { Candle } from "./timeframes";
import { cx } from "../shell/kit/cx";

export type LevelTone = "bull" | "bear" | "neutral";

export interface ChartLevel {
  /** "band" spans `from` to `to`; anything else is a line at `from`. */
  kind: "band" | "line";
  from: number;
  to?: number;
  tone: LevelTone;
  label?: string;
}

export interface MiniCandleChartProps {
  candles: readonly Candle[];
  shadeFrom?: number;
  shade?: "window" | "after";
  futureSlots?: number;
  label?: string;
  shadeLabel?: string;
  futureLabel?: { title: string; sub?: string };
  levels?: readonly ChartLevel[];
  className?: string;
}

const SLOT = 10;

/** The vertical scale: every high, low and level price fits between 6 and 94. */
export function priceScale(candles: readonly Candle[], levels: readonly ChartLevel[] = []): (price: number) => number {
  let max = -Infinity;
  let min = Infinity;
  for (const c of candles) {
    max = Math.max(max, c.high);
    min = Math.min(min, c.low);
  }
  for (const level of levels) {
    for (const price of level.to === undefined ? [level.from] : [level.from, level.to]) {
      max = Math.max(max, price);
      min = Math.min(min, price);
    }
  }
  if (!(max > min)) return () => 50;
  return (price) => 6 + ((max - price) / (max - min)) * 88;
}

const at = (v: number) => Math.round(v * 100) / 100;

/**
 * The candles as one wick path and one body path per colour, so that a chart
 * is a handful of elements however many candles it shows: slot i centred at
 * 10i + 5, a wick from high to low, a body 6 wide (at least 0.6 high); bull
 * when the close is at or above the open.
 */
export function candlePaths(candles: readonly Candle[], y: (price: number) => number): Record<"bull" | "bear", { wicks: string; bodies: string }> {
  const paths = { bull: { wicks: "", bodies: "" }, bear: { wicks: "", bodies: "" } };
  candles.forEach((c, i) => {
    const x = SLOT * i + SLOT / 2;
    const top = y(Math.max(c.open, c.close));
    const height = Math.max(0.6, y(Math.min(c.open, c.close)) - top);
    const path = paths[c.close >= c.open ? "bull" : "bear"];
    path.wicks += `M${x} ${at(y(c.high))}V${at(y(c.low))}`;
    path.bodies += `M${x - 3} ${at(top)}h6v${at(height)}h-6Z`;
  });
  return paths;
}

const TONE_STROKE: Record<LevelTone, string> = { bull: "stroke-bull", bear: "stroke-bear", neutral: "stroke-fg-muted" };
const TONE_FILL: Record<LevelTone, string> = { bull: "fill-bull/10", bear: "fill-bear/10", neutral: "fill-fg-muted/10" };
const TONE_TAG: Record<LevelTone, string> = {
  bull: "bg-bull-subtle text-bull",
  bear: "bg-bear-subtle text-bear",
  neutral: "bg-elevated text-fg-secondary",
};

export function MiniCandleChart({
  candles,
  shadeFrom,
  shade = "window",
  futureSlots = 0,
  label,
  shadeLabel,
  futureLabel,
  levels = [],
  className,
}: MiniCandleChartProps) {
  const slots = Math.max(1, candles.length + futureSlots);
  const width = slots * SLOT;
  const y = priceScale(candles, levels);
  const lastX = candles.length * SLOT;
  const x0 = shadeFrom === undefined ? null : shadeFrom * SLOT;
  const pct = (x: number) => `${(x / width) * 100}%`;
  const paths = candlePaths(candles, y);

  // The labels are kept clear of the candles: the ones at the top in a strip
  // above them, the levels' tags in a column at their right.
  const strip = label !== undefined || (shadeLabel !== undefined && x0 !== null);
  const tags = levels.filter((level) => level.label);

  return (
    <div className={cx("flex overflow-hidden rounded-lg bg-app", className)}>
      <div className="relative min-w-0 flex-1">
        <svg
          viewBox={`0 0 ${width} 100`}
          preserveAspectRatio="none"
          className={cx("absolute inset-x-0 bottom-0 w-full", strip ? "h-[calc(100%-18px)]" : "h-full")}
          role="img"
          aria-label={label}
        >
          {[25, 50, 75].map((gy) => (
            <line key={gy} x1={0} x2={width} y1={gy} y2={gy} className="stroke-line" strokeWidth={1} vectorEffect="non-scaling-stroke" />
          ))}
          {x0 !== null && shade === "window" && (
            <rect
              x={x0}
              y={1}
              width={Math.max(0, lastX - x0)}
              height={98}
              className="fill-accent/10 stroke-accent"
              strokeDasharray="4 3"
              strokeWidth={1}
              vectorEffect="non-scaling-stroke"
            />
          )}
          {x0 !== null && shade === "after" && (
            <>
              <rect x={x0} y={0} width={Math.max(0, lastX - x0)} height={100} className="fill-accent/10" />
              <line x1={x0} x2={x0} y1={0} y2={100} className="stroke-accent" strokeWidth={1} vectorEffect="non-scaling-stroke" />
            </>
          )}
          {futureSlots > 0 && (
            <rect x={lastX} y={0} width={futureSlots * SLOT} height={100} className="fill-fg-muted/10" />
          )}
          {levels.map((level, i) => {
            if (level.kind === "band") {
              const top = y(Math.max(level.from, level.to ?? level.from));
              const bottom = y(Math.min(level.from, level.to ?? level.from));
              return (
                <rect
                  key={i}
                  x={0}
                  y={top}
                  width={width}
                  height={Math.max(0.8, bottom - top)}
                  className={cx(TONE_FILL[level.tone], TONE_STROKE[level.tone])}
                  strokeDasharray="4 3"
                  strokeWidth={1}
                  vectorEffect="non-scaling-stroke"
                />
              );
            }
            const ly = y(level.from);
            return (
              <line
                key={i}
                x1={0}
                x2={width}
                y1={ly}
                y2={ly}
                className={TONE_STROKE[level.tone]}
                strokeDasharray="4 3"
                strokeWidth={1}
                vectorEffect="non-scaling-stroke"
              />
            );
          })}
          {(["bull", "bear"] as const).map(
            (tone) =>
              paths[tone].bodies && (
                <g key={tone} className={tone === "bull" ? "fill-bull stroke-bull" : "fill-bear stroke-bear"}>
                  <path d={paths[tone].wicks} fill="none" strokeWidth={1} vectorEffect="non-scaling-stroke" />
                  <path d={paths[tone].bodies} stroke="none" />
                </g>
              ),
          )}
        </svg>

        {label && (
          <span className="absolute top-1 left-2 text-[10px] font-semibold whitespace-nowrap text-fg-secondary">{label}</span>
        )}
        {/* Just right of x0, or as far right as the label still fits. */}
        {shadeLabel && x0 !== null && (
          <span className="absolute inset-x-0 top-1 flex pr-1">
            <span className="shrink" style={{ flexBasis: `calc(${pct(x0)} + 4px)` }} />
            <span className="shrink-0 text-[10px] font-semibold whitespace-nowrap text-accent">{shadeLabel}</span>
          </span>
        )}
        {futureSlots > 0 && futureLabel && (
          <span className="absolute top-1/2 -translate-y-1/2 px-1.5 text-[10px] leading-tight text-fg-muted" style={{ left: pct(lastX) }}>
            <span className="block font-semibold">{futureLabel.title}</span>
            {futureLabel.sub && <span className="block">{futureLabel.sub}</span>}
          </span>
        )}
      </div>
      {/* As wide as the widest tag; each sits at its level's top, as the chart beside it draws it. */}
      {tags.length > 0 && (
        <div className={cx("grid shrink-0 pr-1 pl-1", strip && "pt-[18px]")}>
          {tags.map((level, i) => (
            <span
              key={i}
              className={cx("relative col-start-1 row-start-1 self-start justify-self-end -translate-y-full rounded px-1 text-[9px] font-semibold whitespace-nowrap", TONE_TAG[level.tone])}
              style={{ top: `${y(Math.max(level.from, level.to ?? level.from))}%` }}
            >
              {level.label}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

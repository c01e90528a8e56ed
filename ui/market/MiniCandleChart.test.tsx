import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MiniCandleChart, priceScale } from "./MiniCandleChart";
import { bars } from "./testCandles";

const candles = bars([
  [100, 110, 90, 105],
  [105, 108, 95, 96],
]);

describe("priceScale", () => {
  it.each([
    ["the highest high at 6 and the lowest low at 94", [], [[110, 6], [90, 94], [100, 50]]],
    ["levels outside the candles widen the range", [{ kind: "line" as const, from: 130, tone: "bear" as const }], [[130, 6], [90, 94]]],
    ["both ends of a band count", [{ kind: "band" as const, from: 80, to: 85, tone: "bull" as const }], [[110, 6], [80, 94]]],
  ])("puts %s", (_name, levels, points) => {
    const y = priceScale(candles, levels);
    for (const [price, expected] of points) expect(y(price)).toBeCloseTo(expected, 10);
  });

  it("centres a flat chart", () => {
    const y = priceScale(bars([[5, 5, 5, 5]]));
    expect(y(5)).toBe(50);
    expect(priceScale([])(1)).toBe(50);
  });
});

describe("MiniCandleChart", () => {
  /** The subpaths of each colour's wick and body path, as [x, y, ...rest] number lists. */
  const drawn = (container: HTMLElement): Record<string, number[][][]> =>
    Object.fromEntries(
      [...container.querySelectorAll("svg g")].map((g) => [
        g.getAttribute("class"),
        [...g.querySelectorAll("path")].map((path) =>
          path
            .getAttribute("d")!
            .split("M")
            .filter(Boolean)
            .map((part) => part.match(/-?[\d.]+/g)!.map(Number)),
        ),
      ]),
    );

  it("draws each candle in its colour, 10 units per slot with the empty slots after them", () => {
    const { container } = render(<MiniCandleChart candles={candles} futureSlots={3} futureLabel={{ title: "Next 3 candles", sub: "unknown" }} />);
    expect(container.querySelector("svg")!.getAttribute("viewBox")).toBe("0 0 50 100");
    // y = 6 + (110 − price) × 4.4. Wicks from high to low at the slot's centre;
    // bodies 6 wide from the higher of open and close down to the lower.
    expect(drawn(container)).toEqual({
      "fill-bull stroke-bull": [[[5, 6, 94]], [[2, 28, 6, 22, -6]]],
      "fill-bear stroke-bear": [[[15, 14.8, 72]], [[12, 28, 6, 39.6, -6]]],
    });
    expect(container.textContent).toContain("Next 3 candles");
    expect(container.textContent).toContain("unknown");
  });

  it("keeps a body of an unchanged candle visible, and draws no path for a colour without candles", () => {
    const { container } = render(<MiniCandleChart candles={bars([[100, 110, 90, 100], [100, 101, 99, 100]])} />);
    const { "fill-bull stroke-bull": bull, ...others } = drawn(container);
    expect(others).toEqual({});
    expect(bull[1].map((body) => body[3])).toEqual([0.6, 0.6]);
  });

  it("draws a long window with a fixed handful of elements", () => {
    const long = bars(Array.from({ length: 300 }, (_, i) => [100 + (i % 7), 110 + (i % 7), 90, 100 + ((i * 3) % 11)] as const));
    const { container } = render(<MiniCandleChart candles={long} />);
    expect(container.querySelectorAll("svg *").length).toBeLessThan(12);
    const tones = Object.values(drawn(container));
    const wicks = tones.flatMap(([w]) => w);
    const bodies = tones.flatMap(([, b]) => b);
    expect(wicks.map((w) => w[0]).sort((a, b) => a - b)).toEqual(long.map((_, i) => 10 * i + 5));
    expect(bodies).toHaveLength(300);
  });
});

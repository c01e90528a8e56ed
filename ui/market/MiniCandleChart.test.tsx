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
  it("draws one body per candle, 10 units per slot with the empty slots after them", () => {
    const { container } = render(<MiniCandleChart candles={candles} futureSlots={3} futureLabel={{ title: "Next 3 candles", sub: "unknown" }} />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 50 100");
    const bodies = [...svg.querySelectorAll("g rect")];
    expect(bodies.map((r) => r.getAttribute("x"))).toEqual(["2", "12"]);
    expect([...svg.querySelectorAll("g")].map((g) => g.getAttribute("class"))).toEqual([
      "fill-bull stroke-bull",
      "fill-bear stroke-bear",
    ]);
    expect(container.textContent).toContain("Next 3 candles");
    expect(container.textContent).toContain("unknown");
  });

  it("keeps a body of an unchanged candle visible", () => {
    const { container } = render(<MiniCandleChart candles={bars([[100, 110, 90, 100], [100, 101, 99, 100]])} />);
    for (const body of container.querySelectorAll("g rect")) expect(Number(body.getAttribute("height"))).toBeGreaterThanOrEqual(0.6);
  });
});

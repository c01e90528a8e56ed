import { afterEach, describe, expect, it } from "vitest";
import { setCurrentLocale } from "../shell/i18n/lookup";
import { analysisFacts, watchRows } from "./analysisFacts";
import type { CandleAnalysis, PriceZone, SwingPoint, TrendStructure } from "./levels";

afterEach(() => setCurrentLocale("en"));

const DAY = 86400;
const JAN_8 = Date.UTC(2024, 0, 8, 12) / 1000;

const point = (kind: "high" | "low", price: number, ts = JAN_8): SwingPoint => ({ index: 0, ts, price, kind });
const zone = (low: number, high: number): PriceZone => ({ low, high, touches: 2 });

function structure(trend: TrendStructure["trend"], highs: number[] = [], lows: number[] = [], ts = JAN_8): TrendStructure {
  return {
    trend,
    highs: highs.map((p, i) => point("high", p, ts + i * DAY)),
    lows: lows.map((p, i) => point("low", p, ts + DAY / 2 + i * DAY)),
  };
}

function analysis(fields: Partial<CandleAnalysis>): CandleAnalysis {
  const main = fields.main ?? structure("up", [2010, 2030], [2000, 2020]);
  return {
    anchor: 100,
    price: 2025,
    atr: 5,
    main,
    higher: null,
    support: null,
    resistance: null,
    momentum: "steady",
    watch:
      main.trend === "range"
        ? { trend: "range", low: 2000, high: 2030 }
        : { trend: main.trend, above: fields.resistance ?? null, below: fields.support ?? null, structureLevel: 2020 },
    ...fields,
  };
}

describe("analysisFacts", () => {
  it.each([
    [
      "an uptrend under a higher-timeframe uptrend, below resistance",
      analysis({
        higher: structure("up", [1990, 2040], [1980, 2000], Date.UTC(2024, 0, 2, 8) / 1000),
        resistance: zone(2040.5, 2042),
        momentum: "slowing",
      }),
      "H4",
      [
        "H4: higher highs & higher lows since Jan 2, 2024",
        "H1: higher low confirmed at 2,020.00",
        "Price is 0.8% below resistance at 2,040.50",
        "Momentum is slowing — recent candles are smaller",
      ],
    ],
    [
      "a downtrend above support under a ranging higher timeframe",
      analysis({
        main: structure("down", [2040, 2030], [2010, 2005]),
        higher: structure("range", [2050, 2060], [1990, 1980]),
        support: zone(2000, 2004.75),
        resistance: zone(2035, 2036),
        momentum: "rising",
      }),
      "H4",
      [
        "H4: no clear trend — highs and lows overlap",
        "H1: lower high confirmed at 2,030.00",
        "Price is 1.0% above support at 2,004.75",
        "Momentum is picking up — recent candles are larger",
      ],
    ],
    [
      "a range names its bounds and, with room above, the resistance",
      analysis({ main: structure("range", [2030], []), resistance: zone(2050, 2051) }),
      null,
      ["H1: ranging between 2,000.00 and 2,030.00", "Price is 1.2% below resistance at 2,050.00", "Momentum is steady"],
    ],
    [
      "an uptrend without a zone above has no level fact, even with support",
      analysis({ support: zone(2010, 2012) }),
      null,
      ["H1: higher low confirmed at 2,020.00", "Momentum is steady"],
    ],
  ])("%s", (_name, read, higherTf, expected) => {
    expect(analysisFacts(read, "XAUUSD", "H1", higherTf)).toEqual(expected);
  });

  it("leaves the higher timeframe out when it is not named", () => {
    const read = analysis({ higher: structure("up", [1, 2], [0, 1]) });
    expect(analysisFacts(read, "XAUUSD", "H1", null)[0]).toBe("H1: higher low confirmed at 2,020.00");
  });

  it("dates a higher trend from the earlier of its first swing high and low", () => {
    const lowFirst: TrendStructure = {
      trend: "down",
      highs: [point("high", 2060, JAN_8 + 3 * DAY), point("high", 2050, JAN_8 + 5 * DAY)],
      lows: [point("low", 2000, JAN_8 + DAY), point("low", 1990, JAN_8 + 4 * DAY)],
    };
    expect(analysisFacts(analysis({ higher: lowFirst }), "XAUUSD", "H1", "H4")[0]).toBe(
      "H4: lower highs & lower lows since Jan 9, 2024",
    );
  });

  it("speaks the interface language", () => {
    setCurrentLocale("id");
    const facts = analysisFacts(analysis({ resistance: zone(2040.5, 2042) }), "XAUUSD", "H1", null);
    expect(facts[1]).toContain("0,8");
    expect(facts[1]).toContain("2.040,50");
  });
});

describe("watchRows", () => {
  it("shows both sides and the structure level of a trend, with a dash for what is missing", () => {
    const read = analysis({ support: zone(2010, 2012.5) });
    expect(watchRows(read, "XAUUSD")).toEqual([
      { label: "Nearest above", value: "—", tone: "bear" },
      { label: "Nearest below", value: "2,010.00 – 2,012.50 · support", tone: "bull" },
      { label: "Last higher low", value: "A close below 2,020.00 ends the higher-low sequence" },
    ]);
  });

  it("names the lower high of a downtrend", () => {
    const read = analysis({ main: structure("down", [2040, 2030], [2010, 2005]), resistance: zone(2035, 2036) });
    const rows = watchRows({ ...read, watch: { trend: "down", above: zone(2035, 2036), below: null, structureLevel: null } }, "EURUSD");
    expect(rows).toEqual([
      { label: "Nearest above", value: "2,035.00000 – 2,036.00000 · resistance", tone: "bear" },
      { label: "Nearest below", value: "—", tone: "bull" },
      { label: "Last lower high", value: "—" },
    ]);
  });

  it("gives a range its bounds and what a close beyond each would end", () => {
    const read = analysis({ main: structure("range") });
    expect(watchRows(read, "XAUUSD")).toEqual([
      { label: "Range", value: "2,000.00 – 2,030.00" },
      { label: "Above 2,030.00", value: "A close above ends the range" },
      { label: "Below 2,000.00", value: "A close below ends the range" },
    ]);
  });
});

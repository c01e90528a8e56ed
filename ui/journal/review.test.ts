// Jakarta is seven hours ahead of UTC: a 09:00 trade there is an Asia-session
// trade (02:00 UTC), never a London one.
process.env.TZ = "Asia/Jakarta";

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toLocalIso } from "../shell/chartTime";
import { setCurrentLocale } from "../shell/i18n/lookup";
import type { TradeRecord } from "./api";
import type { TradingLimits } from "./rules";

// The native side: the broken-rule query, the review command and the settings.
const calls: { command: string; args: Record<string, unknown> }[] = [];
let brokenRows: { text: string; count: number }[] = [];
let reviewReply: unknown = { headline: "Plan days pay.", actions: ["Set a stop loss before every entry."] };
const stored = new Map<string, string>();

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    switch (command) {
      case "plugin:sql|load":
        return "sqlite:fernquill.db";
      case "plugin:sql|select": {
        const query = String(args.query);
        if (query.startsWith("SELECT value FROM settings")) {
          const value = stored.get((args.values as string[])[0]);
          return value === undefined ? [] : [{ value }];
        }
        return brokenRows;
      }
      case "plugin:sql|execute": {
        const [key, value] = args.values as string[];
        stored.set(key, value);
        return [1, 0];
      }
      case "review_journal":
        return reviewReply;
      default:
        throw `Command ${command} not found`;
    }
  }),
}));

const review = await import("./review");
const { journalFacts, loadReview, mostBrokenRule, parseStoredReview, percentText, reviewFactList, reviewPrompt, saveReview, selectFacts, writeReview } =
  review;

const LIMITS: TradingLimits = { maxTradesPerDay: 0, maxLossesPerDay: 2, minRR: 2, lockLogging: true };

let nextId = 1;
// Each trade on a Monday of its own at 09:00: no two share a day unless a test says so.
const nthMonday = (n: number): string => toLocalIso(new Date(2024, 0, 1 + 7 * n, 9, 0));

function trade(fields: Partial<TradeRecord> = {}): TradeRecord {
  const id = nextId++;
  return {
    id,
    openedAt: nthMonday(id),
    symbol: "XAUUSD",
    direction: "BUY",
    entry: 100,
    stopLoss: 99,
    takeProfit: null,
    lot: null,
    outcome: "WIN",
    setupId: null,
    setupName: null,
    emotion: null,
    followedPlan: true,
    overrideReason: null,
    notes: null,
    shotCount: 0,
    ...fields,
  };
}

/** `wins` winners then `losses` losers, all alike otherwise. */
const results = (wins: number, losses: number, fields: Partial<TradeRecord> = {}): TradeRecord[] => [
  ...Array.from({ length: wins }, () => trade({ ...fields, outcome: "WIN" })),
  ...Array.from({ length: losses }, () => trade({ ...fields, outcome: "LOSS" })),
];

const texts = (trades: TradeRecord[], limits = LIMITS, broken: { text: string; count: number } | null = null) =>
  reviewFactList(trades, limits, broken).map((fact) => `${fact.kind}: ${fact.text}${fact.small ? " (small)" : ""}`);

beforeEach(() => {
  calls.length = 0;
  brokenRows = [];
  stored.clear();
  setCurrentLocale("en");
});
afterEach(() => setCurrentLocale("en"));

describe("percentText", () => {
  it.each([
    [0.6667, "67%"],
    [0.625, "63%"],
    [29 / 200, "15%"],
    [0, "0%"],
    [1, "100%"],
  ])("writes %s as %s", (fraction, text) => {
    expect(percentText(fraction)).toBe(text);
  });
});

describe("journalFacts", () => {
  it.each([
    [6, 4, ["strength: Overall: 6 wins of 10 closed trades (60%)."]],
    [5, 5, []],
    [4, 6, ["weakness: Overall: 4 wins of 10 closed trades (40%)."]],
    // Fewer than five closed trades never make an overall fact.
    [4, 0, []],
  ])("%i wins and %i losses give %j", (wins, losses, expected) => {
    expect(texts(results(wins, losses))).toEqual(expected);
  });

  it("compares trades that kept the plan with those that broke it", () => {
    const trades = [...results(4, 1), ...results(0, 2, { followedPlan: false })];
    expect(texts(trades)).toEqual([
      "strength: Overall: 4 wins of 7 closed trades (57%).",
      "strength: Following your plan: 80% win rate on 5 trades, vs 0% when you broke it (2).",
      "weakness: Breaking your plan: 0% win rate on 2 trades, vs 80% when you followed it. (small)",
    ]);
    const backwards = [...results(0, 2), ...results(3, 0, { followedPlan: false })];
    expect(texts(backwards)).toEqual([
      "strength: Overall: 3 wins of 5 closed trades (60%).",
      "weakness: Your plan isn't paying yet: 0% win rate when followed (2 trades) vs 100% when broken (3) — review the rules or how you tick them. (small)",
    ]);
  });

  it("groups by setup, emotion, session, direction and weekday, from three closed trades on", () => {
    const trades = [
      ...results(1, 1, { setupName: "Breakout" }), // two closed: never a fact
      ...results(3, 0, { setupName: "Retest", emotion: "CALM" }),
      ...["2025-03-11", "2025-03-18", "2025-03-25"].map((date) =>
        trade({ setupName: "Fade", emotion: "FOMO", direction: "SELL", outcome: "LOSS", openedAt: `${date}T15:00` }),
      ),
    ];
    // Baseline 4 of 8 = 50%. 15:00 in Jakarta is 08:00 UTC: London; 09:00 is 02:00 UTC: Asia.
    expect(texts(trades)).toEqual([
      "strength: Retest: 3 wins of 3 (100%). (small)",
      "weakness: Fade: 0 wins of 3 (0%). (small)",
      "strength: Calm: 3 wins of 3 (100%). (small)",
      "weakness: FOMO: 0 wins of 3 (0%). (small)",
      // Sessions and directions in the order they first occur.
      "strength: Asia session: 4 wins of 5 (80%).",
      "weakness: London session: 0 wins of 3 (0%). (small)",
      "strength: BUY: 4 wins of 5 (80%).",
      "weakness: SELL: 0 wins of 3 (0%). (small)",
      "strength: Monday: 4 wins of 5 (80%).",
      "weakness: Tuesday: 0 wins of 3 (0%). (small)",
    ]);
  });

  it("looks at the next trade after a loss on the same day", () => {
    const day = (date: string, outcomes: ("WIN" | "LOSS")[]) =>
      outcomes.map((outcome, i) => trade({ outcome, openedAt: `${date}T0${i + 1}:00` }));
    // Each loss is followed by a loss; the last loss of the day has no follower.
    const trades = [
      ...day("2025-03-10", ["WIN", "LOSS", "LOSS"]),
      ...day("2025-03-11", ["LOSS", "LOSS", "WIN"]),
      ...day("2025-03-12", ["WIN", "WIN", "LOSS", "LOSS"]),
      ...day("2025-03-13", ["WIN", "WIN", "WIN"]),
    ];
    // Baseline 7 of 13; after a loss: LOSS, LOSS, WIN, LOSS → 1 of 4.
    expect(texts(trades).filter((line) => line.includes("after a loss"))).toEqual([
      "weakness: The next trade after a loss on the same day: 25% win rate (4 trades). (small)",
    ]);
    // A loss late on one day does not count against the next day's first trade.
    const overnight = [...day("2025-03-10", ["LOSS"]), ...day("2025-03-11", ["LOSS"]), ...day("2025-03-12", ["LOSS"])];
    expect(texts([...overnight, ...results(3, 0)]).filter((line) => line.includes("after a loss"))).toEqual([]);
  });

  it("counts days over the trade limit only when there is a limit", () => {
    const trades = [...results(2, 2, { openedAt: "2025-03-10T10:00" }), ...results(2, 2, { openedAt: "2025-03-11T10:00" })];
    const over = (limits: TradingLimits) => texts(trades, limits).filter((line) => line.includes("limit"));
    expect(over({ ...LIMITS, maxTradesPerDay: 3 })).toEqual(["weakness: 2 day(s) with more than your limit of 3 trades."]);
    expect(over({ ...LIMITS, maxTradesPerDay: 4 })).toEqual([]);
    expect(over({ ...LIMITS, maxTradesPerDay: 0 })).toEqual([]);
  });

  it("counts trades without a stop loss", () => {
    expect(texts([trade({ stopLoss: null }), trade({ stopLoss: null, outcome: "LOSS" }), trade()])).toEqual([
      "weakness: 2 trade(s) without a stop loss.",
    ]);
  });

  it("rounds a planned RR to one decimal before it meets the minimum", () => {
    // Entry 100, stop 99: the target is the RR.
    const planned = (...rrs: number[]) => rrs.map((rr) => trade({ takeProfit: 100 + rr, outcome: "BE" }));
    expect(texts(planned(1.96, 2, 3))).toEqual(["strength: Every planned trade (3) met your minimum RR of 1 : 2."]);
    expect(texts(planned(1.94, 2, 3, 4))).toEqual(["weakness: 1 of 4 trades planned below your minimum RR of 1 : 2."]);
    // One of five below is neither a leak nor a clean record.
    expect(texts(planned(1.5, 2, 2, 2, 2))).toEqual([]);
    expect(texts(planned(1, 1))).toEqual([]);
    expect(texts(planned(1.5, 1.5, 3), { ...LIMITS, minRR: 1.5 })).toEqual([
      "strength: Every planned trade (3) met your minimum RR of 1 : 1.5.",
    ]);
  });

  it("names the rule most often broken on losses from two times on", () => {
    expect(texts(results(1, 0), LIMITS, { text: "Wait for the close", count: 2 })).toEqual([
      "weakness: Most broken rule on losing trades: “Wait for the close” (2 times).",
    ]);
    expect(texts(results(1, 0), LIMITS, { text: "Wait for the close", count: 1 })).toEqual([]);
  });

  it("keeps four per kind, weightiest first, small samples after the rest, ties in order", () => {
    const fact = (kind: "strength" | "weakness", text: string, weight: number, small = false) => ({ kind, text, weight, small });
    const { strengths, weaknesses } = selectFacts([
      fact("strength", "small but heavy", 9, true),
      fact("strength", "a", 1),
      fact("strength", "b", 2),
      fact("strength", "c", 1),
      fact("strength", "d", 0.5),
      fact("weakness", "only", 3, true),
    ]);
    expect(strengths.map((s) => s.text)).toEqual(["b", "a", "c", "d"]);
    expect(weaknesses).toEqual([{ text: "only", small: true }]);
  });

  it("asks for the broken rule with the losing trades only, and not at all without a loss", async () => {
    const trades = [trade({ id: 41, outcome: "LOSS" }), trade({ id: 42 }), trade({ id: 43, outcome: "LOSS" })];
    brokenRows = [{ text: "Entry at a marked level", count: 2 }];
    expect(await mostBrokenRule(trades)).toEqual({ text: "Entry at a marked level", count: 2 });
    const select = calls.find((call) => call.command === "plugin:sql|select");
    expect(select?.args.query).toBe(
      "SELECT r.text AS text, COUNT(*) AS count FROM trade_rule_checks c JOIN rules r ON r.id = c.rule_id " +
        "WHERE c.checked = 0 AND c.trade_id IN ($1, $2) GROUP BY r.id ORDER BY count DESC, r.position LIMIT 1",
    );
    expect(select?.args.values).toEqual([41, 43]);

    calls.length = 0;
    expect(await mostBrokenRule(results(3, 0))).toBeNull();
    expect((await journalFacts(results(3, 0), LIMITS)).weaknesses).toEqual([]);
    expect(calls.filter((call) => call.command === "plugin:sql|select")).toEqual([]);
  });

  it("writes every fact in the interface language", () => {
    setCurrentLocale("id");
    const tuesdays = ["2025-03-11", "2025-03-18", "2025-03-25"].map((date) =>
      trade({ emotion: "FOMO", outcome: "LOSS", openedAt: `${date}T09:00` }),
    );
    const lines = texts([...results(3, 0, { emotion: "CALM" }), ...tuesdays]);
    expect(lines).toContain("strength: Tenang: 3 win dari 3 (100%). (small)");
    expect(lines).toContain("strength: Senin: 3 win dari 3 (100%). (small)");
  });
});

describe("the review prompt", () => {
  const trades = [...results(4, 1), ...results(0, 2, { followedPlan: false }), trade({ outcome: "BE" }), trade({ outcome: null })];

  it("gives the counts, the biggest strength and leak, the facts and the language", () => {
    const facts = selectFacts(reviewFactList(trades, LIMITS, null));
    expect(reviewPrompt("This month", trades, facts)).toBe(
      [
        "Journal: This month, 9 trades (4 wins, 3 losses, 2 break-even or open).",
        "Biggest strength: Following your plan: 80% win rate on 5 trades, vs 0% when you broke it (2).\n" +
          "Biggest leak: Breaking your plan: 0% win rate on 2 trades, vs 80% when you followed it.",
        "What is working (good):\n- Following your plan: 80% win rate on 5 trades, vs 0% when you broke it (2).\n" +
          "- Overall: 4 wins of 7 closed trades (57%).",
        "What is costing the trader (bad):\n- Breaking your plan: 0% win rate on 2 trades, vs 80% when you followed it. (small sample)",
        "Write the headline and actions in English.",
      ].join("\n\n"),
    );
  });

  it("says when nothing stands out, in Indonesian too", () => {
    setCurrentLocale("id");
    expect(reviewPrompt("Bulan ini", [trade()], { strengths: [], weaknesses: [] })).toBe(
      [
        "Journal: Bulan ini, 1 trades (1 wins, 0 losses, 0 break-even or open).",
        "Nothing stands out as clearly working yet.",
        "Nothing stands out as clearly costing the trader yet.",
        "Tulis headline dan actions dalam Bahasa Indonesia.",
      ].join("\n\n"),
    );
  });
});

describe("writing and keeping a review", () => {
  const config = { kind: "openai" as const, model: "gpt-e2e", baseUrl: "http://127.0.0.1:9/v1" };

  it("refuses without a provider before anything is sent", async () => {
    await expect(writeReview({ kind: "none", model: "", baseUrl: "" }, "This month", results(5, 0), LIMITS)).rejects.toThrow(
      "No AI provider is connected.",
    );
    expect(calls).toEqual([]);
  });

  it("sends the facts, keeps the reply beside them and stores it under its scope", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-14T09:30:00.000Z"));
    try {
      const written = await writeReview(config, "This month", results(6, 4), LIMITS);
      const sent = calls.find((call) => call.command === "review_journal");
      expect(sent?.args.config).toEqual({ kind: "openai", model: "gpt-e2e", baseUrl: "http://127.0.0.1:9/v1", language: "en" });
      expect(String(sent?.args.prompt)).toContain("- Overall: 6 wins of 10 closed trades (60%).");
      expect(written).toEqual({
        headline: "Plan days pay.",
        actions: ["Set a stop loss before every entry."],
        strengths: [{ text: "Overall: 6 wins of 10 closed trades (60%).", small: false }],
        weaknesses: [],
        trades: 10,
        createdAt: "2025-03-14T09:30:00.000Z",
        provider: "openai",
        model: "gpt-e2e",
        ms: 0,
      });
      await saveReview("XAUUSD:thisMonth", written);
      const text = stored.get("journal_review:XAUUSD:thisMonth") ?? "";
      expect(Object.keys(JSON.parse(text))).toEqual([
        "headline", "actions", "strengths", "weaknesses", "trades", "createdAt", "provider", "model", "ms",
      ]);
      expect(await loadReview("XAUUSD:thisMonth")).toEqual(written);
      expect(await loadReview("all:thisMonth")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["text that is not JSON", "{headline"],
    ["JSON null", "null"],
    ["a review without actions", JSON.stringify({ headline: "x", strengths: [], weaknesses: [], trades: 1, createdAt: "2025-03-14T09:30:00.000Z", provider: "local", model: "m", ms: 1 })],
    ["an unknown provider", JSON.stringify({ headline: "x", actions: [], strengths: [], weaknesses: [], trades: 1, createdAt: "2025-03-14T09:30:00.000Z", provider: "skynet", model: "m", ms: 1 })],
  ])("reads %s as no review", (_, text) => {
    expect(parseStoredReview(text)).toBeNull();
  });
});

process.env.TZ = "Asia/Jakarta";

import { beforeEach, describe, expect, it, vi } from "vitest";
import { setCurrentLocale } from "../shell/i18n/lookup";

// The native side: the three fact queries and the two rule commands.
const calls: { command: string; args: Record<string, unknown> }[] = [];
let totals: Record<string, number | null>[] = [];
let emotions: { emotion: string; n: number }[] = [];
let missed: { ruleId: number; text: string; count: number }[] = [];
let generated: unknown = [];
let picked: unknown = [];

vi.mock("../shell/bridge", () => ({
  invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    if (command === "plugin:sql|load") return "sqlite:fernquill.db";
    if (command === "plugin:sql|select") {
      const query = String(args.query);
      if (query.includes("AS broken")) return totals;
      if (query.startsWith("SELECT emotion")) return emotions;
      return missed;
    }
    if (command === "generate_rules") return generated;
    if (command === "pick_rules") return picked;
    throw `Command ${command} not found`;
  }),
}));

const { cloudRulesPrompt, generateRules, inLanguage, pickRulesPrompt, recentJournalFacts } = await import("./generate");
const { RULE_CATALOGUE, suggestionText } = await import("./ruleCatalogue");
type Options = Parameters<typeof generateRules>[1];

const CLOUD = { kind: "anthropic" as const, model: "claude-e2e", baseUrl: "" };
const LOCAL = { kind: "local" as const, model: "qwen2.5vl:3b", baseUrl: "http://127.0.0.1:11434/v1" };

const options = (over: Partial<Options> = {}): Options => ({
  style: "Intraday",
  timeframe: "H1",
  sessions: ["London", "New York"],
  notes: "",
  useJournal: false,
  existing: [],
  minRR: 2,
  ...over,
});

const sent = (command: string) => calls.filter((call) => call.command === command);

beforeEach(() => {
  calls.length = 0;
  totals = [{ total: 0, wins: null, losses: null, broken: null }];
  emotions = [];
  missed = [];
  generated = [];
  picked = [];
  setCurrentLocale("en");
});

describe("inLanguage", () => {
  it.each([
    ["Wait for the H1 candle to close beyond the level", "en", true],
    ["Tunggu candle H1 ditutup di atas level", "en", false],
    ["Tunggu candle H1 ditutup di atas level", "id", true],
    ["Wait for the H1 candle to close beyond the level", "id", false],
    // One foreign stop word is not enough; neither is a tie.
    ["Entry di the level", "en", true],
    ["Stop loss dan take profit at the level", "en", true],
    ["RSI < 30", "id", true],
    ["", "en", true],
  ] as const)("%j reads as %s in %s", (text, locale, expected) => {
    expect(inLanguage(text, locale)).toBe(expected);
  });
});

describe("recentJournalFacts", () => {
  it("sums up the last 30 days in English lines", async () => {
    totals = [{ total: 12, wins: 5, losses: 6, broken: 4 }];
    missed = [
      { ruleId: 3, text: "Wait for the close", count: 3 },
      { ruleId: 1, text: "No news", count: 1 },
    ];
    emotions = [
      { emotion: "FOMO", n: 3 },
      { emotion: "REVENGE", n: 1 },
    ];
    const facts = await recentJournalFacts(new Date(2025, 2, 31, 10, 0));
    expect(facts).toEqual({
      text:
        "Last 30 days: 12 trades, 5 wins, 6 losses (win rate 45%), 4 logged against the plan.\n" +
        'Rules left unchecked on losing trades: "Wait for the close" ×3; "No news" ×1.\n' +
        "Emotion at entry on losing trades: fomo ×3, revenge ×1.",
      lossEmotions: ["FOMO", "REVENGE"],
    });
    const selects = sent("plugin:sql|select");
    expect(selects.map((call) => call.args.values)).toEqual([["2025-03-01"], ["2025-03-01"], ["2025-03-01", 5]]);
  });

  it("has no rate without a closed trade and no facts without a trade", async () => {
    totals = [{ total: 2, wins: null, losses: null, broken: null }];
    expect((await recentJournalFacts())?.text).toBe("Last 30 days: 2 trades, 0 wins, 0 losses, 0 logged against the plan.");
    totals = [{ total: 0, wins: null, losses: null, broken: null }];
    expect(await recentJournalFacts()).toBeNull();
  });
});

describe("the prompts", () => {
  const facts = { text: "Last 30 days: 3 trades, 1 wins, 2 losses (win rate 33%), 1 logged against the plan.", lossEmotions: ["FOMO"] };

  it("asks a cloud model for new rules, with the language at both ends", () => {
    expect(
      cloudRulesPrompt(options({ existing: ["Trend aligned", "At a level"], useJournal: true, notes: "  I enter early  " }), facts),
    ).toBe(
      [
        "Write every rule and reason in English.",
        "Trading style: Intraday. Main timeframe: H1.",
        "Sessions traded: London, New York.",
        "Minimum planned reward:risk in the app: 1 : 2.",
        "Already in the checklist (do not repeat these):\n- Trend aligned\n- At a level",
        `Journal facts:\n${facts.text}`,
        "Trader's note: I enter early",
        "Suggest 5 NEW checklist rules for this trader, each about a different topic (entry trigger, stop placement, news, reward:risk, emotions, trend).",
        "Write every rule and reason in English.",
      ].join("\n\n"),
    );
  });

  it("tells a cloud model when there is no checklist, no trade or no minimum", () => {
    setCurrentLocale("id");
    expect(cloudRulesPrompt(options({ sessions: [], minRR: null, useJournal: true }), null)).toBe(
      [
        "Tulis setiap rule dan reason dalam Bahasa Indonesia.",
        "Trading style: Intraday. Main timeframe: H1.",
        "Sessions traded: not specified.",
        "The trader has no checklist yet.",
        "Journal: no trades in the last 30 days.",
        "Suggest 5 NEW checklist rules for this trader, each about a different topic (entry trigger, stop placement, news, reward:risk, emotions, trend).",
        "Tulis setiap rule dan reason dalam Bahasa Indonesia.",
      ].join("\n\n"),
    );
  });

  it("lists the catalogue for a local model to pick from", () => {
    const candidates = RULE_CATALOGUE.filter((entry) => entry.id === "no-chase" || entry.id === "news-clear");
    expect(pickRulesPrompt(options({ useJournal: true }), facts, candidates)).toBe(
      [
        "Trading style: Intraday. Main timeframe: H1.",
        "Sessions traded: London, New York.",
        `Journal facts:\n${facts.text}`,
        "Catalog (id — what it checks):\n" +
          "no-chase — not entering after price already ran far (no chasing) [trigger]\n" +
          "news-clear — no high-impact news in the next 30 minutes [news]",
        "Pick the 5 catalog ids that suit this trader best, best first.",
      ].join("\n\n"),
    );
    expect(pickRulesPrompt(options({ useJournal: false }), facts, candidates)).not.toContain("Journal facts");
  });
});

describe("generateRules with a cloud model", () => {
  it("keeps new rules in the model's order and marks those in the other language", async () => {
    setCurrentLocale("id");
    generated = [
      { text: "Candle H1 sudah ditutup di atas level", reason: "Menghindari wick.", required: true },
      { text: "Wait for the close of the candle", reason: "Avoids wicks that are not real.", required: false },
    ];
    const found = await generateRules(CLOUD, options());
    expect(found).toEqual([
      { text: "Candle H1 sudah ditutup di atas level", reason: "Menghindari wick.", required: true, offLanguage: false },
      { text: "Wait for the close of the candle", reason: "Avoids wicks that are not real.", required: false, offLanguage: true },
    ]);
    expect(sent("generate_rules")[0].args.config).toEqual({ kind: "anthropic", model: "claude-e2e", baseUrl: null, language: "id" });
    // Without the journal switch no fact is read.
    expect(sent("plugin:sql|select")).toEqual([]);
  });

  it("drops answers that repeat the trader's rules and fails when nothing new is left", async () => {
    generated = [
      { text: "trend  ALIGNED!", reason: "", required: true },
      { text: "News checked", reason: "", required: true },
    ];
    expect((await generateRules(CLOUD, options({ existing: ["Trend aligned"] }))).map((s) => s.text)).toEqual(["News checked"]);
    await expect(generateRules(CLOUD, options({ existing: ["Trend aligned", "news checked."] }))).rejects.toThrow(
      "The model only repeated rules you already have. Try Regenerate, add a note, or use a larger model.",
    );
  });

  it("sends the journal's facts when asked to learn from it", async () => {
    totals = [{ total: 4, wins: 1, losses: 3, broken: 2 }];
    generated = [{ text: "Stop after two losses", reason: "Keeps a bad day small.", required: true }];
    await generateRules(CLOUD, options({ useJournal: true }));
    expect(String(sent("generate_rules")[0].args.prompt)).toContain(
      "Journal facts:\nLast 30 days: 4 trades, 1 wins, 3 losses (win rate 25%), 2 logged against the plan.",
    );
  });
});

describe("generateRules with a local model", () => {
  it("fails at once, without asking the model, when every catalogue rule is in the list", async () => {
    const chosen = options();
    const every = RULE_CATALOGUE.map((entry) => suggestionText(entry, "en", { ...chosen, sessions: chosen.sessions }));
    await expect(generateRules(LOCAL, options({ existing: every }))).rejects.toThrow(
      "You already have every rule in the catalog. Add your own on the checklist.",
    );
    expect(sent("pick_rules")).toEqual([]);
  });

  it("turns the picked ids into catalogue rules in the interface language", async () => {
    setCurrentLocale("id");
    picked = ["news-clear", "trigger-close", "made-up", "news-clear"];
    const found = await generateRules(LOCAL, options({ timeframe: "H4" }));
    expect(found.slice(0, 2)).toEqual([
      { text: "Tidak ada berita high-impact dalam 30 menit ke depan", reason: "Lonjakan berita mengabaikan level dan melebarkan spread.", required: true, offLanguage: false },
      { text: "Candle H4 sudah close melewati level", reason: "Menghindari entry di wick yang langsung berbalik.", required: true, offLanguage: false },
    ]);
    expect(found).toHaveLength(5);
    expect(found.every((suggestion) => !suggestion.offLanguage)).toBe(true);
    const call = sent("pick_rules")[0].args;
    expect(call.config).toEqual({ kind: "local", model: "qwen2.5vl:3b", baseUrl: "http://127.0.0.1:11434/v1", language: "id" });
    expect((call.ids as string[])[0]).toBe("trend-aligned");
    expect(call.ids).toHaveLength(24);
  });

  it("leaves covered rules out of the offer and gives a losing emotion its slot", async () => {
    totals = [{ total: 5, wins: 1, losses: 4, broken: 0 }];
    emotions = [{ emotion: "REVENGE", n: 3 }];
    picked = ["trend-aligned", "level-marked", "trigger-close", "rr-min", "news-clear", "stop-structure"];
    const found = await generateRules(LOCAL, options({ useJournal: true, existing: ["H4 and H1 trends point the same way"] }));
    const ids = sent("pick_rules")[0].args.ids as string[];
    expect(ids).not.toContain("trend-aligned");
    // No picked rule answers revenge: the last place goes to the best-ranked one that does.
    expect(found.map((suggestion) => suggestion.text)).toEqual([
      "Entry is at a level I marked before the trade",
      "The last H1 candle closed beyond the level",
      "Planned reward:risk is at least 1:2",
      "No high-impact news in the next 30 minutes",
      "I'm not trying to win back the last loss",
    ]);
  });
});

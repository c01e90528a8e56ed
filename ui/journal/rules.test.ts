import { describe, expect, it } from "vitest";
import {
  pickSuggestions,
  rankSuggestions,
  RULE_CATALOGUE,
  RULE_TEMPLATES,
  ruleSimilarity,
  suggestionsNotInRules,
  suggestionText,
  translateRuleText,
  type SuggestionOptions,
} from "./ruleCatalogue";
import { defaultRules, limitsFromSettings, retranslatedText, saveChecklistStatements } from "./rules";

const entry = (id: string) => RULE_CATALOGUE.find((rule) => rule.id === id)!;
const OPTIONS: SuggestionOptions = { style: "Intraday", timeframe: "H1", sessions: ["London", "New York"], minRR: 2 };

describe("rule templates", () => {
  it("holds one template per catalogue entry and language", () => {
    expect(RULE_CATALOGUE).toHaveLength(24);
    expect(RULE_TEMPLATES).toHaveLength(48);
    expect(RULE_TEMPLATES.slice(0, 24).every((t) => t.locale === "en")).toBe(true);
  });

  it.each([
    ["trigger-close", { ...OPTIONS, timeframe: "H4" }],
    ["trend-aligned", { ...OPTIONS, timeframe: "D1" }],
    ["rr-min", { ...OPTIONS, minRR: 2.5 }],
    ["session-only", { ...OPTIONS, sessions: ["London", "Asia"] }],
    ["session-only", { ...OPTIONS, sessions: ["New York"] }],
    ["market-moving", { ...OPTIONS, timeframe: "M15" }],
    ["calm", OPTIONS],
  ])("translates the filled %s template EN -> ID -> EN", (id, options) => {
    const en = suggestionText(entry(id), "en", options);
    const idText = suggestionText(entry(id), "id", options);
    expect(translateRuleText(en, "id")).toBe(idText);
    expect(translateRuleText(idText, "en")).toBe(en);
    expect(translateRuleText(en, "en")).toBe(en);
  });

  it("rejoins the sessions with the target language's word", () => {
    expect(translateRuleText("Trade only during the London or Asia session", "id")).toBe("Trade hanya di sesi London atau Asia");
  });

  it.each([
    "The last h4 candle closed beyond the level",
    "The last H4 candle closed beyond the level today",
    "Planned reward:risk is at least 1:two",
    "My own rule",
  ])("leaves %j untranslated", (text) => {
    expect(translateRuleText(text, "id")).toBeNull();
  });

  it("treats pattern characters in templates literally", () => {
    expect(translateRuleText("A rejection candle (pin bar or engulfing) formed at the level", "id")).toBe(
      "Ada candle rejection (pin bar atau engulfing) di level",
    );
    expect(translateRuleText("A rejection candle Xpin bar or engulfingX formed at the level", "id")).toBeNull();
  });
});

describe("suggestionText", () => {
  it.each([
    ["trend-aligned", "en", { ...OPTIONS, timeframe: "D1" }, "W1 and D1 trends point the same way"],
    ["trend-aligned", "en", { ...OPTIONS, timeframe: "W1" }, "H4 and W1 trends point the same way"],
    ["session-only", "en", { ...OPTIONS, sessions: [] }, "Trade only during the London or New York session"],
    ["session-only", "id", { ...OPTIONS, sessions: [] }, "Trade hanya di sesi London atau New York"],
    ["rr-min", "en", { ...OPTIONS, minRR: null }, "Planned reward:risk is at least 1:2"],
    ["rr-min", "id", { ...OPTIONS, minRR: 1.5 }, "Reward:risk terencana minimal 1:1.5"],
  ] as const)("%s in %s", (id, locale, options, text) => {
    expect(suggestionText(entry(id), locale, options)).toBe(text);
  });
});

describe("re-translation of stored rules", () => {
  it("maps the default rules both ways and leaves hand-written ones", () => {
    const en = defaultRules("en").map((rule) => rule.text);
    const id = defaultRules("id").map((rule) => rule.text);
    expect(id[0]).toBe("Tren H4 & H1 searah");
    expect(en.map((text) => retranslatedText(text, "id"))).toEqual(id);
    expect(id.map((text) => retranslatedText(text, "en"))).toEqual(en);
    expect(retranslatedText("Only trade after coffee", "id")).toBeNull();
    expect(defaultRules("en").map((rule) => rule.required)).toEqual([true, true, true, true, true, false]);
  });
});

describe("ruleSimilarity", () => {
  it.each([
    ["!!!", "...", 0],
    ["", "", 0],
    ["Stop-loss SET, before entry!", "stop loss set before   entry", 1],
    ["a b c", "a b d", 0.5],
    ["Harga tidak di tengah range", "harga TIDAK di tengah range.", 1],
  ])("%j vs %j is %s", (a, b, expected) => {
    expect(ruleSimilarity(a, b)).toBe(expected);
  });

  it("drops entries covered in either language", () => {
    const covered = RULE_CATALOGUE.map((rule, i) => suggestionText(rule, i % 2 ? "id" : "en", OPTIONS));
    expect(suggestionsNotInRules(covered, OPTIONS)).toEqual([]);
    const left = suggestionsNotInRules(["Stop loss and take profit are set before entering"], OPTIONS);
    expect(left.map((rule) => rule.id)).not.toContain("stop-set");
    expect(left).toHaveLength(23);
  });
});

describe("rankSuggestions and pickSuggestions", () => {
  const ids = (rules: readonly { id: string }[]) => rules.map((rule) => rule.id);

  it("scores styles, loss emotions and sessions, keeping catalogue order on ties", () => {
    const scalping = rankSuggestions(RULE_CATALOGUE, { ...OPTIONS, style: "Scalping", sessions: [] }, []);
    // spread-normal 5+3 = 8 sits after the 8s that come before it in the catalogue
    expect(ids(scalping).slice(0, 7)).toEqual(["trend-aligned", "level-marked", "trigger-close", "rr-min", "news-clear", "spread-normal", "stop-structure"]);
    const revenge = rankSuggestions(RULE_CATALOGUE, OPTIONS, ["REVENGE"]);
    expect(ids(revenge).slice(0, 4)).toEqual(["trend-aligned", "trigger-retest", "no-revenge", "daily-limits"]);
    const swing = rankSuggestions(RULE_CATALOGUE, { ...OPTIONS, style: "Swing" }, []);
    expect(ids(swing).indexOf("trend-daily")).toBeLessThan(ids(swing).indexOf("session-open"));
    expect(ids(RULE_CATALOGUE)[0]).toBe("trend-aligned");
  });

  it("keeps chosen ids once, then one entry per topic", () => {
    const ranked = rankSuggestions(RULE_CATALOGUE, OPTIONS, []);
    const picked = pickSuggestions(["calm", "nope", "calm", "trend-structure"], ranked, 5);
    // intraday with sessions: trigger-retest 9, level-marked 8, rr-min 8 open the unseen topics
    expect(ids(picked)).toEqual(["calm", "trend-structure", "trigger-retest", "level-marked", "rr-min"]);
    expect(new Set(ids(picked)).size).toBe(5);
  });

  it("fills by rank once every topic is used", () => {
    const ranked = rankSuggestions(RULE_CATALOGUE, OPTIONS, []);
    expect(pickSuggestions([], ranked, 12)).toHaveLength(12);
    expect(pickSuggestions([], ranked.slice(0, 3), 5)).toHaveLength(3);
  });

  it("gives the last slot to the best entry for a loss emotion when none is picked", () => {
    const ranked = rankSuggestions(RULE_CATALOGUE, OPTIONS, []);
    const picked = pickSuggestions([], ranked, 5, ["FOMO"]);
    const firstFomo = ranked.find((rule) => rule.emotions?.includes("FOMO"))!;
    expect(pickSuggestions([], ranked, 5, []).some((rule) => rule.emotions?.includes("FOMO"))).toBe(false);
    expect(picked).toHaveLength(5);
    expect(picked[4]).toBe(firstFomo);
    expect(ids(picked.slice(0, 4))).toEqual(ids(pickSuggestions([], ranked, 5).slice(0, 4)));
  });
});

describe("limits", () => {
  it.each([
    [{}, { maxTradesPerDay: 3, maxLossesPerDay: 2, minRR: 2, lockLogging: true }],
    [{ max_trades_per_day: "5", max_losses_per_day: "0", min_rr: "1.5", lock_logging: "0" }, { maxTradesPerDay: 5, maxLossesPerDay: 0, minRR: 1.5, lockLogging: false }],
    [{ min_rr: "abc", max_trades_per_day: "NaN", max_losses_per_day: "Infinity", lock_logging: "2" }, { maxTradesPerDay: 3, maxLossesPerDay: 2, minRR: 2, lockLogging: false }],
    [{ max_trades_per_day: "" }, { maxTradesPerDay: 3, maxLossesPerDay: 2, minRR: 2, lockLogging: true }],
  ])("%o reads as %o", (stored, limits) => {
    expect(limitsFromSettings(new Map(Object.entries(stored)))).toEqual(limits);
  });
});

describe("saveChecklistStatements", () => {
  const limits = { maxTradesPerDay: 3, maxLossesPerDay: 2, minRR: 1.5, lockLogging: false };

  it("archives left-out and cleared rules, renumbers the kept ones and writes the limits", () => {
    const statements = saveChecklistStatements(
      [
        { id: 4, text: "  Trend aligned ", required: true },
        { id: 5, text: "   ", required: true },
        { id: null, text: "", required: false },
        { id: null, text: "New rule", required: false },
      ],
      [4, 5, 6],
      limits,
    );
    expect(statements.map((s) => [s.sql.slice(0, 30), s.values])).toEqual([
      ["UPDATE rules SET archived = 1 ", [5]],
      ["UPDATE rules SET archived = 1 ", [6]],
      ["UPDATE rules SET text = $2, re", [4, "Trend aligned", 1, 1]],
      ["INSERT INTO rules (text, requi", ["New rule", 0, 2]],
      ["INSERT INTO settings (key, val", ["max_trades_per_day", "3"]],
      ["INSERT INTO settings (key, val", ["max_losses_per_day", "2"]],
      ["INSERT INTO settings (key, val", ["min_rr", "1.5"]],
      ["INSERT INTO settings (key, val", ["lock_logging", "0"]],
    ]);
  });
});

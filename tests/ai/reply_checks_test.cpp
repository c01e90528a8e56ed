/*
 * Tests for the checks that turn a model's text reply into typed records: chart reads, deep reads,
 * rule lists, rule picks, journal reviews, explanations and pattern summaries. Each check reads
 * the JSON between the reply's first "{" and last "}". It parses that strictly against a fixed
 * shape, then trims texts, drops blank or repeated entries, keeps only known ids and caps list
 * lengths. A result left empty is refused with a "Try again" message. Parse and shape errors quote
 * the reply through the same 200-character shortening.
 */
#include <gtest/gtest.h>

#include "ai/chart_read.hpp"
#include "ai/deep_read.hpp"
#include "ai/record_reader.hpp"
#include "ai/worded_replies.hpp"

namespace fq::ai {
namespace {

using Strings = std::vector<std::string>;

// Builds a reply carrying all six fields the chart-read shape requires. The spaces around "above"
// let tests see trimming, and the single key level lets them see that levels are kept as given.
std::string chart_reply(const std::string& structure, const Json& observations,
                        const std::string& summary = "Price sits mid-range.") {
  Json read = {{"structure", structure}, {"summary", summary}, {"observations", observations},
               {"above", " ≈2,650 caps price. "}, {"below", "≈2,636 is support."},
               {"key_levels", Json::array({{{"label", "likely top"}, {"price", "≈2,650"}}})}};
  return read.dump();
}

// The prose before the first brace and after the last one is ignored. "up" is normalised to
// "uptrend".
TEST(StructuredReplyTest, ReadsTheSpanBetweenTheFirstAndLastBrace) {
  auto read = check_chart_read("Here it is: " + chart_reply("up", Json::array({"a."})) + " Hope it helps!", "en");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->structure, "uptrend");
}

// With no "{", or with "}" before "{", there is no span to read. A key missing, a key repeated, or
// a number where a string belongs is a shape mismatch. Every message quotes the reply, with 250
// characters clipped to 200 plus "…".
TEST(StructuredReplyTest, RefusesRepliesWithoutOneRecordOfTheSchemasShape) {
  const std::string long_prose(250, 'p');
  struct Case {
    std::string reply;
    std::string message;
  } cases[] = {
      {"no json here", "The model did not reply with JSON: no json here"},
      {long_prose, "The model did not reply with JSON: " + std::string(200, 'p') + "…"},
      {"} before {", "The model did not reply with JSON: } before {"},
      {R"({"structure":"up","summary":"s","observations":[],"above":"","below":""})",
       "The model's reply did not match the expected format (missing field `key_levels`): "
       R"({"structure":"up","summary":"s","observations":[],"above":"","below":""})"},
      {R"({"structure":"up","structure":"down","summary":"s","observations":[],"above":"","below":"","key_levels":[]})",
       "The model's reply did not match the expected format (duplicate field `structure`): "
       R"({"structure":"up","structure":"down","summary":"s","observations":[],"above":"","below":"","key_levels":[]})"},
      {R"({"structure":"up","summary":"s","observations":[],"above":"","below":"","key_levels":[{"label":"R","price":2641.5}]})",
       "The model's reply did not match the expected format (invalid type: floating point `2641.5`, expected a "
       "string): "
       R"({"structure":"up","summary":"s","observations":[],"above":"","below":"","key_levels":[{"label":"R","price":2641.5}]})"},
  };
  for (const Case& c : cases) {
    auto read = check_chart_read(c.reply, "en");
    ASSERT_FALSE(read) << c.reply;
    EXPECT_EQ(read.error(), c.message);
  }
}

// Two objects in a row are refused by the strict parser, and its message gives the line and
// column.
TEST(StructuredReplyTest, SyntaxErrorsNameTheirPlace) {
  auto parsed = parse_strict_json(R"({"a": 1} {"b": 2})");
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("line 1, column"), std::string::npos) << parsed.error();
}

TEST(ChartReadTest, NormalisesStructureAndCleansTexts) {
  // The two blanks are skipped before the cap of five, so the cap stops at "C", and "D" is never
  // read.
  const Json observations = Json::array({"  ", "Higher lows since Monday.", "", "Price will rise next.", "A", "B",
                                         "C", "D"});
  auto read = check_chart_read(chart_reply(" Sideways ", observations, "  Price ranges. It will go up.  "), "en");
  ASSERT_TRUE(read) << read.error();
  // The structure is trimmed and lowercased before mapping: " Sideways " becomes "range".
  EXPECT_EQ(read->structure, "range");
  // Trimmed, and the forecast sentence "It will go up." is removed from the summary.
  EXPECT_EQ(read->summary, "Price ranges.");
  // Five non-blank kept, then the forecast one removed by the filter.
  EXPECT_EQ(read->observations, (Strings{"Higher lows since Monday.", "A", "B", "C"}));
  EXPECT_EQ(read->above, "≈2,650 caps price.");
  ASSERT_EQ(read->key_levels.size(), 1u);
  EXPECT_EQ(read->key_levels[0].label, "likely top");  // levels pass unfiltered
  // to_ordered_json writes structure as the first key.
  EXPECT_EQ(to_ordered_json(*read).dump().substr(0, 14), R"({"structure":")");
}

// Synonyms such as "UP" map into the vocabulary. A word outside it is refused, and the error shows
// the word trimmed and lowercased.
TEST(ChartReadTest, StructureVocabulary) {
  EXPECT_EQ(check_chart_read(chart_reply("UP", Json::array()), "en")->structure, "uptrend");
  EXPECT_EQ(check_chart_read(chart_reply("downtrend", Json::array()), "en")->structure, "downtrend");
  auto bullish = check_chart_read(chart_reply(" Bullish ", Json::array()), "en");
  ASSERT_FALSE(bullish);
  EXPECT_EQ(bullish.error(), "Unexpected structure from the model: bullish");
}

TEST(DeepReadTest, KeepsOnlyIdsItWasGiven) {
  // Ids are trimmed and uppercased, so " z2" becomes "Z2". The repeated "Z2" and the unknown "Z9"
  // are dropped, and the cap of 3 stops before "Z4". The reply's order is kept.
  EXPECT_EQ(keep_known_ids({" z2", "Z2", "Z9", "Z1", "Z3", "Z4"}, {"Z1", "Z2", "Z3", "Z4", "Z5"}, 3),
            (Strings{"Z2", "Z1", "Z3"}));
  const Strings swings = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9"};
  const Strings zones = {"Z1", "Z2", "Z3", "Z4", "Z5"};
  // The reply includes an extra field, so unknown keys are accepted. update() replaces whole
  // top-level keys, which lets each case change one field.
  auto reply = [](Json overrides) {
    Json read = {{"structure", " Higher lows. "},
                 {"key_zones", {" z2", "Z2", "Z9", "Z1", "Z3", "Z4"}},
                 {"weak_zones", {"Z1", "Z5"}},
                 {"trend_line", {"S2", "S7", "S9"}},
                 {"pattern", {{"name", "Double_Top"}, {"points", {"S3", "S5"}}}},
                 {"explanation", " Price will rise. "},
                 {"above", "a"},
                 {"below", "b"},
                 {"extra", 1}};
    read.update(overrides);
    return read.dump();
  };
  auto read = check_deep_read(reply(Json::object()), swings, zones);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->key_zones, (Strings{"Z2", "Z1", "Z3"}));
  // "Z1" is already a key zone, so it is dropped from the weak zones.
  EXPECT_EQ(read->weak_zones, (Strings{"Z5"}));
  // The trend line keeps at most two swing points, so the known "S9" is cut.
  EXPECT_EQ(read->trend_line, (Strings{"S2", "S7"}));
  // The pattern name is lowercased to match its vocabulary.
  EXPECT_EQ(read->pattern.name, "double_top");
  EXPECT_EQ(read->pattern.points, (Strings{"S3", "S5"}));
  EXPECT_EQ(read->structure, "Higher lows.");
  EXPECT_EQ(read->explanation, "Price will rise.");  // no forecast filter here

  // Repeats collapse to one point, and a single point gives no trend line at all.
  EXPECT_TRUE(check_deep_read(reply({{"trend_line", {"S4", "S4"}}}), swings, zones)->trend_line.empty());
  // An unknown pattern name becomes "none" and loses its points.
  auto invented = check_deep_read(reply({{"pattern", {{"name", "cup_and_handle"}, {"points", {"S1", "S2"}}}}}), swings, zones);
  EXPECT_EQ(invented->pattern.name, "none");
  EXPECT_TRUE(invented->pattern.points.empty());
  // "S99" is unknown, which leaves one point, and the pattern becomes "none".
  auto one_point = check_deep_read(reply({{"pattern", {{"name", "double_top"}, {"points", {"S1", "S99"}}}}}), swings, zones);
  EXPECT_EQ(one_point->pattern.name, "none");
  // Points are capped at six.
  auto eight = check_deep_read(
      reply({{"pattern", {{"name", "range"}, {"points", {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}}}}}), swings, zones);
  EXPECT_EQ(eight->pattern.points, (Strings{"S1", "S2", "S3", "S4", "S5", "S6"}));

  // With no ids given, every id list empties and the pattern becomes "none". The read is still
  // accepted because its texts are filled.
  auto nothing_known = check_deep_read(reply(Json::object()), {}, {});
  EXPECT_TRUE(nothing_known->key_zones.empty() && nothing_known->weak_zones.empty() && nothing_known->trend_line.empty());
  EXPECT_EQ(nothing_known->pattern.name, "none");

  // A blank explanation alone refuses the read, even with every other field filled.
  auto empty = check_deep_read(reply({{"explanation", "   "}}), swings, zones);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "The model returned an empty reading. Try again.");
  auto missing = check_deep_read(R"({"structure":"s"})", swings, zones);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `key_zones`"), std::string::npos);
}

TEST(RuleSuggestionsTest, CleansAndLimitsTheRules) {
  Json rules = Json::array();
  // The blank reason is kept as "" while the rule survives, because only the text must be
  // non-blank.
  rules.push_back({{"text", " Stop loss set before entry "}, {"reason", "  "}, {"required", true}});
  // Matches the first rule once both are trimmed and compared without case, so it is dropped as a
  // repeat.
  rules.push_back({{"text", "stop loss set before entry "}, {"reason", "dup"}, {"required", false}});
  rules.push_back({{"text", "   "}, {"reason", "blank"}, {"required", true}});
  for (int i = 0; i < 10; ++i) rules.push_back({{"text", "Rule " + std::to_string(i)}, {"reason", "r"}, {"required", false}});
  // One kept rule plus Rule 0 to Rule 6 reaches the cap of eight. Rule 7 to Rule 9 are cut.
  auto kept = check_rules("Here are your rules: " + Json{{"rules", rules}}.dump() + " Good luck!");
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_EQ(kept->size(), 8u);
  EXPECT_EQ((*kept)[0].text, "Stop loss set before entry");
  EXPECT_EQ((*kept)[0].reason, "");
  EXPECT_EQ((*kept)[1].text, "Rule 0");
  EXPECT_EQ((*kept)[7].text, "Rule 6");

  // When cleaning leaves no rule, the refusal asks for a note about how the user trades.
  auto none = check_rules(R"({"rules":[{"text":"  ","reason":"why","required":true}]})");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "The model returned no rules. Try again or add a note about how you trade.");
  // A quoted "true" is not taken as a boolean.
  auto text_bool = check_rules(R"({"rules":[{"text":"a","reason":"b","required":"true"}]})");
  ASSERT_FALSE(text_bool);
  EXPECT_NE(text_bool.error().find("invalid type: string \"true\", expected a boolean"), std::string::npos);
  // A list without the "rules" wrapper is refused as a shape mismatch.
  auto bare_list = check_rules(R"([{"text":"a","reason":"b","required":true}, {"text":"c","reason":"d","required":true}])");
  ASSERT_FALSE(bare_list);
  EXPECT_TRUE(bare_list.error().starts_with("The model's reply did not match the expected format ("));
}

// Only the exact code "id" selects the Indonesian example. "ID", "en" and no language all get the
// English one.
TEST(RuleSuggestionsTest, ExampleRuleFollowsTheLanguage) {
  EXPECT_TRUE(generate_rules_system_prompt("id").ends_with(
      "\nExample of a good rule: {\"text\": \"Candle H1 sudah close melewati level\", \"reason\": \"Menghindari "
      "entry di wick yang langsung berbalik.\", \"required\": true}"));
  for (auto language : {std::optional<std::string>("en"), std::optional<std::string>("ID"), std::optional<std::string>()})
    EXPECT_NE(generate_rules_system_prompt(language).find("H1 candle has closed beyond the level"), std::string::npos);
}

TEST(PickRulesTest, KeepsOfferedIdsOnce) {
  // Picks are trimmed and then matched exactly against the offered ids. "Trend-Aligned" matches
  // nothing, the second "level-marked" is a repeat, and "news-clear" was never offered.
  auto picks = check_picks(R"({"picks":[" level-marked ","Trend-Aligned","level-marked","news-clear"]})",
                           {"trend-aligned", "level-marked"});
  ASSERT_TRUE(picks);
  EXPECT_EQ(*picks, (Strings{"level-marked"}));
  EXPECT_TRUE(check_picks(R"({"picks":[]})", {})->empty());
  // Even with nothing to offer, the schema still asks for at least three picks from an empty enum.
  const Json schema = picks_schema({});
  EXPECT_EQ(schema["properties"]["picks"]["minItems"], 3);
  EXPECT_EQ(schema["properties"]["picks"]["items"]["enum"], Json::array());
}

TEST(JournalReviewTest, TrimsAndThinsTheActions) {
  // The unknown "mood" key is ignored.
  auto review = check_review(
      R"(Sure! {"headline":"  Plan trades win 60%. ","actions":["Set a stop.","  ","Set a stop.","Log every trade.","Set a stop.","Wait for the close."],"mood":"x"})");
  ASSERT_TRUE(review) << review.error();
  EXPECT_EQ(review->headline, "Plan trades win 60%.");
  // Blank actions are dropped, and then an action equal to the one just kept is dropped. The later
  // "Set a stop." survives because "Log every trade." sits between them. The cap of three cuts
  // "Wait for the close.".
  EXPECT_EQ(review->actions, (Strings{"Set a stop.", "Log every trade.", "Set a stop."}));
  // Trimming makes the first two equal. The match is case-sensitive, so "set a stop." stays.
  EXPECT_EQ(check_review(R"({"headline":"h","actions":[" Set a stop. ","Set a stop.","set a stop."]})")->actions,
            (Strings{"Set a stop.", "set a stop."}));
  EXPECT_TRUE(check_review(R"({"headline":"h","actions":[]})")->actions.empty());
  // A blank headline refuses the review, whatever the actions hold.
  auto blank = check_review(R"({"headline":"  ","actions":["a","b","c"]})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "The model returned an empty review. Try again.");
  auto missing = check_review(R"({"headline":"h"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `actions`"), std::string::npos);
}

TEST(ExplanationsTest, AnalysisExplanationIsFilteredAndNeverEmpty) {
  // The braces are read out of the surrounding prose, and the forecast sentence is removed.
  auto kept = check_analysis_explanation(R"(Note: {"explanation":" Price holds. It will rise. "} end)", "en");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, "Price holds.");
  // A reply whose only sentence is a forecast is left empty by the filter and refused exactly like
  // a blank one.
  for (const char* reply : {R"({"explanation":"   "})", R"({"explanation":"Price will likely rise."})"}) {
    auto empty = check_analysis_explanation(reply, "en");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "The model returned an empty explanation. Try again.");
  }
}

TEST(ExplanationsTest, PatternSummaryPointsAreThinnedToFive) {
  auto summary = check_pattern_summary(
      R"({"headline":"12 of 20 continued.","points":["A","  ","A","B","B","C","D","E","F"],"caution":""})");
  ASSERT_TRUE(summary) << summary.error();
  // The blank and both repeats go, leaving A to F; the cap of five then cuts "F".
  EXPECT_EQ(summary->points, (Strings{"A", "B", "C", "D", "E"}));
  // An empty caution is kept. to_ordered_json writes headline, points and caution in that order.
  EXPECT_EQ(to_ordered_json(*summary).dump(), R"({"headline":"12 of 20 continued.","points":["A","B","C","D","E"],"caution":""})");
  auto empty = check_pattern_summary(R"({"headline":" ","points":["A"],"caution":"c"})");
  EXPECT_EQ(empty.error(), "The model returned an empty summary. Try again.");
  // caution is required even though it may be empty.
  auto missing = check_pattern_summary(R"({"headline":"h","points":[]})");
  EXPECT_NE(missing.error().find("missing field `caution`"), std::string::npos);
}

}  // namespace
}  // namespace fq::ai

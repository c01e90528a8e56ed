/*
 * Builds the JSON schemas sent with the wording requests and checks the models' replies against
 * them. Each check_ function first hands the reply to read_structured_reply with a reader built
 * from record_reader's helpers, so shape faults come back as user-facing messages. It then tidies
 * the result: trimming, dropping blanks and repeats, capping counts and refusing an empty outcome.
 * to_ordered_json turns the tidied values back into JSON with keys in a fixed order.
 */
#include "ai/worded_replies.hpp"

#include <algorithm>

#include "ai/forecast_filter.hpp"
#include "ai/prompts.hpp"
#include "ai/record_reader.hpp"
#include "ai/unicode_text.hpp"

namespace fq::ai {

OrderedJson to_ordered_json(const RuleSuggestion& rule) {
  OrderedJson out;
  out["text"] = rule.text;
  out["reason"] = rule.reason;
  out["required"] = rule.required;
  return out;
}

OrderedJson to_ordered_json(const JournalReview& review) {
  OrderedJson out;
  out["headline"] = review.headline;
  out["actions"] = review.actions;
  return out;
}

OrderedJson to_ordered_json(const PatternSummary& summary) {
  OrderedJson out;
  out["headline"] = summary.headline;
  out["points"] = summary.points;
  out["caution"] = summary.caution;
  return out;
}

namespace {
const Json kText = {{"type", "string"}};
const Json kTextList = {{"type", "array"}, {"items", {{"type", "string"}}}};

Json object_schema(Json properties, std::vector<std::string> required) {
  // Every object forbids extra keys and lists its required ones, matching what the readers below
  // demand.
  return {{"type", "object"}, {"additionalProperties", false}, {"required", required}, {"properties", properties}};
}
}  // namespace

Json rules_schema() {
  const Json rule = object_schema({{"text", kText}, {"reason", kText}, {"required", {{"type", "boolean"}}}},
                                  {"text", "reason", "required"});
  return object_schema({{"rules", {{"type", "array"}, {"items", rule}}}}, {"rules"});
}

Json picks_schema(const std::vector<std::string>& ids) {
  return object_schema(
      {{"picks",
        {{"type", "array"}, {"items", {{"type", "string"}, {"enum", ids}}}, {"minItems", 3}, {"maxItems", 8}}}},
      {"picks"});
}

Json review_schema() { return object_schema({{"headline", kText}, {"actions", kTextList}}, {"headline", "actions"}); }

Json analysis_explanation_schema() { return object_schema({{"explanation", kText}}, {"explanation"}); }

Json pattern_summary_schema() {
  return object_schema({{"headline", kText}, {"points", kTextList}, {"caution", kText}},
                       {"headline", "points", "caution"});
}

std::string generate_rules_system_prompt(const std::optional<std::string>& language) {
  // Only the exact code "id" selects the Indonesian example; any other language, or none, gets the
  // English one.
  const bool indonesian = language && *language == "id";
  return std::string(kGenerateRulesSystemPrompt) + "\nExample of a good rule: " +
         (indonesian ? kGoodRuleExampleId : kGoodRuleExampleEn);
}

std::expected<std::vector<RuleSuggestion>, std::string> check_rules(const std::string& reply) {
  auto parsed = read_structured_reply<std::vector<RuleSuggestion>>(reply, [](const Json& value) {
    const Json& record = expect_record(value, "Reply");
    std::vector<RuleSuggestion> rules;
    for (const Json& item : expect_list(required_field(record, "rules"))) {
      const Json& rule = expect_record(item, "RuleSuggestion");
      rules.push_back({text_field(rule, "text"), text_field(rule, "reason"), bool_field(rule, "required")});
    }
    return rules;
  });
  // A parse or reader failure is passed on unchanged.
  if (!parsed) return parsed;
  std::vector<RuleSuggestion> kept;
  std::vector<std::string> seen;
  for (const RuleSuggestion& rule : *parsed) {
    // The cap counts kept rules, so blank or repeated ones ahead of it do not use up places.
    if (kept.size() == 8) break;
    std::string text = trim(rule.text);
    if (text.empty()) continue;
    std::string folded = lower_case(text);
    // Repeats are judged on the trimmed, lower-cased text. " Wait for the close" after "wait for
    // the CLOSE" is dropped, and the first wording is the one kept.
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    kept.push_back({std::move(text), trim(rule.reason), rule.required});
  }
  if (kept.empty())
    return std::unexpected(std::string("The model returned no rules. Try again or add a note about how you trade."));
  return kept;
}

std::expected<std::vector<std::string>, std::string> check_picks(const std::string& reply,
                                                                 const std::vector<std::string>& ids) {
  auto parsed = read_structured_reply<std::vector<std::string>>(
      reply, [](const Json& value) { return text_list_field(expect_record(value, "Reply"), "picks"); });
  if (!parsed) return parsed;
  std::vector<std::string> kept;
  for (const std::string& pick : *parsed) {
    std::string id = trim(pick);
    // Unlike rules, picks may end up empty with no error when none match an offered id.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    kept.push_back(std::move(id));
  }
  return kept;
}

std::expected<JournalReview, std::string> check_review(const std::string& reply) {
  auto parsed = read_structured_reply<JournalReview>(reply, [](const Json& value) {
    const Json& record = expect_record(value, "JournalReview");
    return JournalReview{text_field(record, "headline"), text_list_field(record, "actions")};
  });
  if (!parsed) return parsed;
  JournalReview review;
  review.headline = trim(parsed->headline);
  for (const std::string& action : parsed->actions) {
    std::string trimmed = trim(action);
    if (trimmed.empty()) continue;
    // Only a repeat of the action just kept is dropped; the same action further apart stays.
    if (!review.actions.empty() && review.actions.back() == trimmed) continue;
    review.actions.push_back(std::move(trimmed));
  }
  // Capping happens before the headline check, so an empty headline is refused whatever the
  // actions.
  if (review.actions.size() > 3) review.actions.resize(3);
  if (review.headline.empty()) return std::unexpected(std::string("The model returned an empty review. Try again."));
  return review;
}

std::expected<std::string, std::string> check_analysis_explanation(const std::string& reply,
                                                                   const std::optional<std::string>& language) {
  auto parsed = read_structured_reply<std::string>(
      reply, [](const Json& value) { return text_field(expect_record(value, "AnalysisExplanation"), "explanation"); });
  if (!parsed) return parsed;
  const std::string empty = "The model returned an empty explanation. Try again.";
  const std::string trimmed = trim(*parsed);
  if (trimmed.empty()) return std::unexpected(empty);
  // strip_forecasts can remove all the text, which is then refused like an empty explanation.
  std::string filtered = strip_forecasts(trimmed, language);
  if (filtered.empty()) return std::unexpected(empty);
  return filtered;
}

std::expected<PatternSummary, std::string> check_pattern_summary(const std::string& reply) {
  auto parsed = read_structured_reply<PatternSummary>(reply, [](const Json& value) {
    const Json& record = expect_record(value, "PatternSummary");
    return PatternSummary{text_field(record, "headline"), text_list_field(record, "points"),
                          text_field(record, "caution")};
  });
  if (!parsed) return parsed;
  PatternSummary summary = std::move(*parsed);
  std::vector<std::string> points;
  for (std::string& point : summary.points) {
    // A point is dropped when it is blank after trimming, but it is kept as written. Repeats are
    // compared on the untrimmed text and only against the previous point.
    if (trim(point).empty()) continue;
    if (!points.empty() && points.back() == point) continue;
    points.push_back(std::move(point));
  }
  if (points.size() > 5) points.resize(5);
  summary.points = std::move(points);
  // The headline is checked trimmed but returned as sent; the caution is not checked.
  if (trim(summary.headline).empty())
    return std::unexpected(std::string("The model returned an empty summary. Try again."));
  return summary;
}

}  // namespace fq::ai

#pragma once
// The replies of the AI features that only word facts: rule suggestions and
// picks, the journal review and the two explanations. Schemas and checks.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace fq::ai {

struct RuleSuggestion {
  std::string text;
  std::string reason;
  bool required = false;
};

struct JournalReview {
  std::string headline;
  std::vector<std::string> actions;
};

struct PatternSummary {
  std::string headline;
  std::vector<std::string> points;
  std::string caution;
};

OrderedJson to_ordered_json(const RuleSuggestion& rule);
OrderedJson to_ordered_json(const JournalReview& review);
OrderedJson to_ordered_json(const PatternSummary& summary);

Json rules_schema();
Json picks_schema(const std::vector<std::string>& ids);
Json review_schema();
Json analysis_explanation_schema();
Json pattern_summary_schema();

std::string generate_rules_system_prompt(const std::optional<std::string>& language);

// Trimmed, no blank or repeated (case-insensitive) text, at most 8.
std::expected<std::vector<RuleSuggestion>, std::string> check_rules(const std::string& reply);
// Trimmed picks that are offered ids, each once.
std::expected<std::vector<std::string>, std::string> check_picks(const std::string& reply,
                                                                 const std::vector<std::string>& ids);
std::expected<JournalReview, std::string> check_review(const std::string& reply);
// The explanation, trimmed and without forecasts.
std::expected<std::string, std::string> check_analysis_explanation(const std::string& reply,
                                                                   const std::optional<std::string>& language);
std::expected<PatternSummary, std::string> check_pattern_summary(const std::string& reply);

}  // namespace fq::ai

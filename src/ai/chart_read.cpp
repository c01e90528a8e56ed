/*
 * Handles the model's chart read. It builds the JSON schema sent with the request and parses the
 * structured reply into a ChartRead. `check_chart_read` then cleans the parsed value: it maps the
 * structure to one of three words and keeps at most five non-blank observations. It removes
 * forecasts from the summary, the observations and the two level texts, with the language passed
 * to `strip_forecasts`. `to_ordered_json` writes the checked value back out under the same field
 * names the schema requires.
 */
#include "ai/chart_read.hpp"

#include <fmt/format.h>

#include "ai/forecast_filter.hpp"
#include "ai/record_reader.hpp"
#include "ai/unicode_text.hpp"

namespace fq::ai {

OrderedJson to_ordered_json(const ChartRead& read) {
  OrderedJson levels = OrderedJson::array();
  // Each level becomes a label and price pair; the price stays text, as in the schema.
  for (const KeyLevel& level : read.key_levels) levels.push_back({{"label", level.label}, {"price", level.price}});
  OrderedJson out;
  out["structure"] = read.structure;
  out["summary"] = read.summary;
  out["observations"] = read.observations;
  out["above"] = read.above;
  out["below"] = read.below;
  out["key_levels"] = levels;
  return out;
}

Json chart_read_schema() {
  const Json text = {{"type", "string"}};
  // additionalProperties is false and every field is required, at the top level and in each key
  // level.
  return {{"type", "object"},
          {"additionalProperties", false},
          {"required", {"structure", "summary", "observations", "above", "below", "key_levels"}},
          {"properties",
           {{"structure", {{"type", "string"}, {"enum", {"uptrend", "downtrend", "range"}}}},
            {"summary", {{"type", "string"}, {"description", "One sentence: what the chart shows now. No forecast."}}},
            {"observations", {{"type", "array"}, {"items", text}}},
            {"above",
             {{"type", "string"},
              {"description",
               "The nearest level above price and what a close above it would change in the structure."}}},
            {"below",
             {{"type", "string"},
              {"description",
               "The nearest level below price and what a close below it would change in the structure."}}},
            {"key_levels",
             {{"type", "array"},
              {"items",
               {{"type", "object"},
                {"additionalProperties", false},
                {"required", {"label", "price"}},
                {"properties", {{"label", text}, {"price", text}}}}}}}}}};
}

namespace {

ChartRead read_chart_read(const Json& value) {
  const Json& record = expect_record(value, "ChartRead");
  ChartRead read;
  read.structure = text_field(record, "structure");
  read.summary = text_field(record, "summary");
  read.observations = text_list_field(record, "observations");
  read.above = text_field(record, "above");
  read.below = text_field(record, "below");
  for (const Json& item : expect_list(required_field(record, "key_levels"))) {
    const Json& level = expect_record(item, "KeyLevel");
    read.key_levels.push_back({text_field(level, "label"), text_field(level, "price")});
  }
  return read;
}

// Short and alternative words are accepted as well, for example "sideways" and "ranging" both map
// to "range".
std::optional<std::string> normalised_structure(const std::string& value) {
  if (value == "up" || value == "uptrend") return "uptrend";
  if (value == "down" || value == "downtrend") return "downtrend";
  if (value == "range" || value == "ranging" || value == "sideways") return "range";
  return std::nullopt;
}

}  // namespace

std::expected<ChartRead, std::string> check_chart_read(const std::string& reply,
                                                       const std::optional<std::string>& language) {
  auto parsed = read_structured_reply<ChartRead>(reply, read_chart_read);
  // A reply that does not parse is returned unchanged as the failure.
  if (!parsed) return parsed;
  ChartRead read = std::move(*parsed);

  // The structure is trimmed and lowered first, so " Up " becomes "up" and then "uptrend".
  const std::string structure = lower_case(trim(read.structure));
  auto known = normalised_structure(structure);
  // The error shows the structure after trimming and lowering, not the reply's raw text.
  if (!known) return std::unexpected(fmt::format("Unexpected structure from the model: {}", structure));
  read.structure = *known;

  std::vector<std::string> observations;
  for (std::string& observation : read.observations) {
    // Blank entries are skipped before counting, so the limit of five counts only non-blank ones;
    // they are kept untrimmed here.
    if (trim(observation).empty()) continue;
    if (observations.size() == 5) break;
    observations.push_back(std::move(observation));
  }

  read.summary = strip_forecasts(trim(read.summary), language);
  read.observations.clear();
  for (const std::string& observation : observations) {
    std::string kept = strip_forecasts(observation, language);
    // An observation that is empty after removing forecasts is dropped and not replaced, so fewer
    // than five may remain.
    if (!kept.empty()) read.observations.push_back(std::move(kept));
  }
  read.above = strip_forecasts(trim(read.above), language);
  // The key levels are passed through as parsed, with no trimming or forecast removal.
  read.below = strip_forecasts(trim(read.below), language);
  return read;
}

}  // namespace fq::ai

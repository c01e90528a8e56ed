/*
 * Defines the reply schema of the deep read and checks a model reply against the ids the app
 * measured. check_deep_read parses the reply with read_deep_read, narrows each id list with
 * keep_known_ids, drops unknown or under-supported patterns and trims the prose. to_ordered_json
 * writes the result back out with its keys in schema order. kDeepPatternNames serves both as the
 * schema's enum and as the check's list, so a pattern added there is both offered to the model and
 * accepted from it.
 */
#include "ai/deep_read.hpp"

#include <algorithm>

#include "ai/record_reader.hpp"
#include "ai/unicode_text.hpp"

namespace fq::ai {

// "none" stands for no pattern; the check does not count it as a known name and always rebuilds it
// with no points.
const std::vector<std::string> kDeepPatternNames = {
    "none",         "double_top", "double_bottom", "ascending_triangle",         "descending_triangle",
    "symmetrical_triangle", "bull_flag", "bear_flag", "head_and_shoulders", "inverse_head_and_shoulders",
    "range"};

OrderedJson to_ordered_json(const DeepRead& read) {
  OrderedJson pattern;
  pattern["name"] = read.pattern.name;
  pattern["points"] = read.pattern.points;
  OrderedJson out;
  out["structure"] = read.structure;
  out["key_zones"] = read.key_zones;
  out["weak_zones"] = read.weak_zones;
  out["trend_line"] = read.trend_line;
  out["pattern"] = pattern;
  out["explanation"] = read.explanation;
  out["above"] = read.above;
  out["below"] = read.below;
  return out;
}

Json deep_read_schema() {
  // Every field is required and no others are allowed, so the model must send all eight fields
  // even when a list is empty.
  const Json ids = {{"type", "array"}, {"items", {{"type", "string"}}}};
  const Json text = {{"type", "string"}};
  return {{"type", "object"},
          {"additionalProperties", false},
          {"required",
           {"structure", "key_zones", "weak_zones", "trend_line", "pattern", "explanation", "above", "below"}},
          {"properties",
           {{"structure", {{"type", "string"}, {"description", "One sentence on the trend structure."}}},
            {"key_zones", ids},
            {"weak_zones", ids},
            {"trend_line", ids},
            {"pattern",
             {{"type", "object"},
              {"additionalProperties", false},
              {"required", {"name", "points"}},
              {"properties", {{"name", {{"type", "string"}, {"enum", kDeepPatternNames}}}, {"points", ids}}}}},
            {"explanation",
             {{"type", "string"},
              {"description",
               "2 or 3 sentences connecting the structure, the key zones and where price sits between them. No "
               "forecast."}}},
            {"above", text},
            {"below", text}}}};
}

std::vector<std::string> keep_known_ids(const std::vector<std::string>& names, const std::vector<std::string>& allowed,
                                        std::size_t limit) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    // Names are trimmed and upper-cased before they are compared, so " s3" counts as "S3", but
    // allowed ids only match when spelled exactly. Example: names [z2, Z2, Z9, Z1], allowed [Z1,
    // Z2], limit 1. Z9 is dropped, the second Z2 is a duplicate, and the limit cuts Z1, which
    // leaves [Z2].
    std::string id = upper_case(trim(name));
    if (std::find(allowed.begin(), allowed.end(), id) == allowed.end()) continue;
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    kept.push_back(std::move(id));
  }
  // The limit is applied after filtering, so the first allowed names in reply order survive; a
  // limit of 0 gives an empty list.
  if (kept.size() > limit) kept.resize(limit);
  return kept;
}

namespace {

DeepRead read_deep_read(const Json& value) {
  const Json& record = expect_record(value, "DeepRead");
  DeepRead read;
  read.structure = text_field(record, "structure");
  read.key_zones = text_list_field(record, "key_zones");
  read.weak_zones = text_list_field(record, "weak_zones");
  read.trend_line = text_list_field(record, "trend_line");
  const Json& pattern = expect_record(required_field(record, "pattern"), "DeepPattern");
  read.pattern.name = text_field(pattern, "name");
  read.pattern.points = text_list_field(pattern, "points");
  read.explanation = text_field(record, "explanation");
  read.above = text_field(record, "above");
  read.below = text_field(record, "below");
  return read;
}

}  // namespace

std::expected<DeepRead, std::string> check_deep_read(const std::string& reply, const std::vector<std::string>& swing_ids,
                                                     const std::vector<std::string>& zone_ids) {
  auto parsed = read_structured_reply<DeepRead>(reply, read_deep_read);
  if (!parsed) return parsed;
  DeepRead read = std::move(*parsed);

  read.key_zones = keep_known_ids(read.key_zones, zone_ids, 3);
  std::vector<std::string> weak;
  // Weak zones have no cap beyond the number of zones, and any zone already chosen as key is
  // removed from them, so no zone is ever both.
  for (std::string& zone : keep_known_ids(read.weak_zones, zone_ids, zone_ids.size()))
    if (std::find(read.key_zones.begin(), read.key_zones.end(), zone) == read.key_zones.end())
      weak.push_back(std::move(zone));
  read.weak_zones = std::move(weak);

  read.trend_line = keep_known_ids(read.trend_line, swing_ids, 2);
  // A line needs two distinct swings: [S1, s1] collapses to [S1] and is then cleared.
  if (read.trend_line.size() < 2) read.trend_line.clear();

  const std::string name = lower_case(trim(read.pattern.name));
  std::vector<std::string> points = keep_known_ids(read.pattern.points, swing_ids, 6);
  // A pattern survives only if its name is listed and is not "none", and it has at least two known
  // points, with at most six kept in reply order. " Double_Top " with [S2, S5] becomes double_top;
  // every other case becomes none with no points.
  const bool known = name != "none" && std::find(kDeepPatternNames.begin(), kDeepPatternNames.end(), name) !=
                                           kDeepPatternNames.end();
  if (known && points.size() >= 2) read.pattern = {name, std::move(points)};
  else read.pattern = {"none", {}};

  read.structure = trim(read.structure);
  read.explanation = trim(read.explanation);
  read.above = trim(read.above);
  read.below = trim(read.below);
  // Only an empty explanation rejects the reply; structure, above and below may stay empty.
  if (read.explanation.empty())
    return std::unexpected(std::string("The model returned an empty reading. Try again."));
  return read;
}

}  // namespace fq::ai

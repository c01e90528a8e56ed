#pragma once
// The deep read of a chart: the model judges measured swings and zones and
// may name them only by the ids it was given.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace fq::ai {

struct DeepPattern {
  std::string name;
  std::vector<std::string> points;
};

struct DeepRead {
  std::string structure;
  std::vector<std::string> key_zones;
  std::vector<std::string> weak_zones;
  std::vector<std::string> trend_line;
  DeepPattern pattern;
  std::string explanation;
  std::string above;
  std::string below;
};

extern const std::vector<std::string> kDeepPatternNames;

OrderedJson to_ordered_json(const DeepRead& read);
Json deep_read_schema();

// The names, trimmed and upper-cased, that are allowed ids, each once, at most `limit`.
std::vector<std::string> keep_known_ids(const std::vector<std::string>& names, const std::vector<std::string>& allowed,
                                        std::size_t limit);

std::expected<DeepRead, std::string> check_deep_read(const std::string& reply, const std::vector<std::string>& swing_ids,
                                                     const std::vector<std::string>& zone_ids);

}  // namespace fq::ai

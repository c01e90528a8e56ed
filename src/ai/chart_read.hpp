#pragma once
// The quick read of a chart: reply schema, and the checks that turn the
// model's reply into a read of fixed shape and vocabulary.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace fq::ai {

struct KeyLevel {
  std::string label;
  std::string price;  // as the model wrote it
};

struct ChartRead {
  std::string structure;
  std::string summary;
  std::vector<std::string> observations;
  std::string above;
  std::string below;
  std::vector<KeyLevel> key_levels;
};

OrderedJson to_ordered_json(const ChartRead& read);

Json chart_read_schema();

// Parsed, normalised, at most 5 observations, forecasts removed.
std::expected<ChartRead, std::string> check_chart_read(const std::string& reply,
                                                       const std::optional<std::string>& language);

}  // namespace fq::ai

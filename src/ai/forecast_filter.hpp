#pragma once
// Removes the sentences of a model text that forecast, keeping the others
// word for word.
#include <optional>
#include <string>
#include <string_view>

namespace fq::ai {

std::string strip_forecasts(std::string_view text, const std::optional<std::string>& language);

}  // namespace fq::ai

#pragma once
// JSON read strictly: a repeated key in any object is an error (the plain
// parser would silently keep the last one), as are trailing characters.
#include <expected>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace fq {

std::expected<Json, std::string> parse_strict_json(std::string_view text);

}  // namespace fq

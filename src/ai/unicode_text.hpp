#pragma once
// UTF-8 text helpers the AI replies need beside the platform's scalar values:
// Unicode white space and full lower-casing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_text.hpp"

namespace fq::ai {

bool is_unicode_space(char32_t c);
// Unicode white space removed at both ends.
std::string trim(std::string_view text);
// Full Unicode lower-casing.
std::string lower_case(std::string_view text);
std::string upper_case(std::string_view text);

}  // namespace fq::ai

#pragma once
// UTF-8 text helpers the AI replies need: scalar values, Unicode white space
// and full lower-casing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fq::ai {

// The text's scalar values; an invalid byte counts as U+FFFD.
std::vector<char32_t> code_points(std::string_view text);
std::string utf8(const std::vector<char32_t>& points, std::size_t from, std::size_t to);
std::string utf8(char32_t point);

bool is_unicode_space(char32_t c);
// Unicode white space removed at both ends.
std::string trim(std::string_view text);
// Full Unicode lower-casing.
std::string lower_case(std::string_view text);
std::string upper_case(std::string_view text);

}  // namespace fq::ai

#pragma once
// UTF-8 text as scalar values, and the short form in which a message quotes
// a text from outside (an argument, a reply): an 8 MiB value must not come
// back as an 8 MiB message.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace fq {

// The text's first `limit` scalar values; an invalid byte counts as U+FFFD.
std::vector<char32_t> code_points(std::string_view text,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max());
std::string utf8(const std::vector<char32_t>& points, std::size_t from, std::size_t to);
std::string utf8(char32_t point);

// At most 200 characters, "…" appended when cut; never invalid UTF-8.
std::string shorten_text(std::string_view text);

}  // namespace fq

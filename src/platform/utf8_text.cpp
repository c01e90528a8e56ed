/*
 * Decodes UTF-8 into scalar values up to a count and encodes them back. It also cuts a text to 200
 * values for messages, using the other two functions.
 */
#include "platform/utf8_text.hpp"

#include <algorithm>

namespace fq {

std::vector<char32_t> code_points(std::string_view text, std::size_t limit) {
  std::vector<char32_t> out;
  out.reserve(std::min(text.size(), limit));
  std::size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4, and any other byte is 0 (invalid).
    int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t point = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits. For C3 A9 the point starts at 0x03 and becomes 0x03
      // << 6 | 0x29 = 0xE9.
      point = (point << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so the bytes after a bad lead are tried again as leads. A
      // sequence cut short at the end gives one U+FFFD per remaining byte.
      ++i;
      continue;
    }
    out.push_back(point);
    i += length;
  }
  return out;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string utf8(const std::vector<char32_t>& points, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < points.size(); ++i) out += utf8(points[i]);
  return out;
}

std::string shorten_text(std::string_view text) {
  constexpr std::size_t kShown = 200;
  // Decodes one value past the cut, so a text of exactly 200 can be told from a longer one without
  // decoding all of it.
  const auto points = code_points(text, kShown + 1);
  if (points.size() <= kShown) return utf8(points, 0, points.size());
  return utf8(points, 0, kShown) + "…";
}

}  // namespace fq

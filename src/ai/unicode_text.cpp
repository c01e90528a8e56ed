#include "ai/unicode_text.hpp"

#include <glib.h>

namespace fq::ai {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t point = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      point = (point << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(0xFFFD);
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

// The White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trim(std::string_view text) {
  auto points = code_points(text);
  std::size_t from = 0, to = points.size();
  while (from < to && is_unicode_space(points[from])) ++from;
  while (to > from && is_unicode_space(points[to - 1])) --to;
  if (from == 0 && to == points.size()) {
    // Keep the bytes exactly when nothing is cut (invalid bytes included).
    return std::string(text);
  }
  return utf8(points, from, to);
}

std::string lower_case(std::string_view text) {
  std::string valid;
  const std::string source(text);
  if (g_utf8_validate(source.data(), static_cast<gssize>(source.size()), nullptr)) {
    valid = source;
  } else {
    auto points = code_points(source);
    valid = utf8(points, 0, points.size());
  }
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

std::string upper_case(std::string_view text) {
  auto points = code_points(text);
  std::string valid = utf8(points, 0, points.size());
  gchar* raised = g_utf8_strup(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(raised);
  g_free(raised);
  return out;
}

}  // namespace fq::ai

/*
 * Trims and changes the case of UTF-8 text by Unicode rules. It decodes to code points with
 * code_points, re-encodes with utf8, and maps case through GLib.
 */
#include "ai/unicode_text.hpp"

#include <glib.h>

namespace fq::ai {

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
  // GLib's case functions expect valid UTF-8, so invalid input is re-encoded from its code points
  // first.
  if (g_utf8_validate(source.data(), static_cast<gssize>(source.size()), nullptr)) {
    valid = source;
  } else {
    auto points = code_points(source);
    valid = utf8(points, 0, points.size());
  }
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lowered);
  // GLib allocates the result, so it is copied and then freed here.
  g_free(lowered);
  return out;
}

std::string upper_case(std::string_view text) {
  auto points = code_points(text);
  // Unlike lower_case, the text is always re-encoded, even when it is already valid.
  std::string valid = utf8(points, 0, points.size());
  gchar* raised = g_utf8_strup(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(raised);
  g_free(raised);
  return out;
}

}  // namespace fq::ai

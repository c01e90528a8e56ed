/*
 * Checks names and path texts from outside byte by byte, as unsigned values, so UTF-8 bytes above
 * 127 pass both checks.
 */
#include "platform/path_names.hpp"

#include <algorithm>

namespace fq {

namespace {

bool control(unsigned char c) { return c < 32 || c == 127; }

}  // namespace

bool is_plain_name(std::string_view name) {
  // A name of 256 bytes fails on size before any byte is scanned.
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](unsigned char c) { return control(c) || c == '/' || c == '\\'; });
}

bool is_literal_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  return std::none_of(path.begin(), path.end(), [](unsigned char c) { return control(c); });
}

}  // namespace fq

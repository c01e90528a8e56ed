/*
 * Guards file serving: percent-decodes the request text once, then resolves the decoded absolute
 * path and the served root to canonical form, so links and dot segments are gone. The file is
 * accepted only when the root is a whole-component prefix of it and it is a regular file. Images
 * are typed by extension.
 */
#include "platform/file_scope.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace fq {

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two characters after '%': "ab%4" fails because i + 2 equals the size,
      // while "%41" decodes to "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // NUL is checked after decoding, so both a literal NUL and "%00" are refused. Decoding runs
    // once, so "%2541" becomes "%41", not "A".
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::expected<std::filesystem::path, std::string> resolve_in_scope(
    const std::filesystem::path& root, const std::filesystem::path& requested) {
  namespace fs = std::filesystem;
  if (!requested.is_absolute()) return std::unexpected(std::string("not an absolute path"));
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::unexpected(std::string("the served folder does not exist"));
  fs::path file = fs::canonical(requested, ec);
  if (ec) return std::unexpected(std::string("no such file"));
  // Compare whole components: "/data/screenshots-old" is not below "/data/screenshots".
  auto [base_end, file_it] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (base_end != base.end() || file_it == file.end())
    return std::unexpected(std::string("outside the served folder"));
  // Checked on the canonical path, so a link to a folder inside the root is refused here.
  if (!fs::is_regular_file(file, ec)) return std::unexpected(std::string("not a regular file"));
  return file;
}

std::string_view image_content_type(const std::filesystem::path& path) {
  // The extension is lower-cased first, so "SHOT.PNG" gives image/png; any other ending, or none,
  // gives an empty view.
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  return {};
}

}  // namespace fq

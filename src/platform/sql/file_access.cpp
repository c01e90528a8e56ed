#include "platform/sql/file_access.hpp"
#include "platform/utf8_text.hpp"

#include <fmt/format.h>

namespace fq::sql {

namespace fs = std::filesystem;

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The part of `path` below `folder` (both resolved), or empty when `path`
// is not strictly below it.
fs::path below(const fs::path& path, const fs::path& folder) {
  fs::path rest = path.lexically_relative(folder);
  if (rest.empty() || rest == "." || *rest.begin() == "..") return {};
  return rest;
}

// Resolving follows every link that exists; what remains below the last
// existing folder is taken as written, so a link there points nowhere yet,
// and opening the file would create its target wherever that is.
bool has_dangling_link(const fs::path& folder, const fs::path& rest) {
  std::error_code ec;
  fs::path at = folder;
  for (const auto& part : rest) {
    at /= part;
    if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
  }
  return false;
}

std::string outside_error(std::string_view name) {
  return fmt::format("SQL may only open database files inside the journal's folders, not {}", shorten_text(name));
}

}  // namespace

std::expected<void, std::string> check_database_file(std::string_view name,
                                                     std::span<const fs::path> folders) {
  if (name.empty() || name == ":memory:") return {};
  if (starts_with_ignoring_case(name, "file:"))
    return std::unexpected(fmt::format("SQL may not open URI file names: {}", shorten_text(name)));
  std::error_code ec;
  const fs::path written(name);
  const fs::path absolute = written.is_absolute() ? written : fs::current_path(ec) / written;
  if (ec) return std::unexpected(outside_error(name));
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return std::unexpected(outside_error(name));
  for (const auto& folder : folders) {
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    const fs::path rest = below(resolved, base);
    if (!rest.empty() && !has_dangling_link(base, rest)) return {};
  }
  return std::unexpected(outside_error(name));
}

std::string sql_text_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace fq::sql

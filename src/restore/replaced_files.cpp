#include "restore/replaced_files.hpp"

#include <cstdio>
#include <fmt/format.h>

#include "platform/new_file.hpp"
#include "restore/removal_retries.hpp"

namespace fq {

namespace fs = std::filesystem;

// One path after another, each ended by a NUL byte: no stored path that
// names a file can hold one.
std::expected<void, std::string> write_replaced_files(const fs::path& note, const std::vector<std::string>& files) {
  std::string text;
  for (const auto& file : files)
    if (file.find('\0') == std::string::npos) text += file + '\0';
  if (auto written = replace_file(note, text); !written)
    return std::unexpected(fmt::format("Could not note the replaced screenshots: {}", written.error()));
  return {};
}

std::optional<std::vector<std::string>> read_replaced_files(const fs::path& note) {
  std::FILE* file = std::fopen(note.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || (!text.empty() && text.back() != '\0')) return std::nullopt;
  std::vector<std::string> files;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\0', start);
    files.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

fs::path unfinished_note(const fs::path& note) { return note.string() + ".partial"; }

void remove_replaced_note(const fs::path& note) {
  remove_file_with_retries(note);
  remove_file_with_retries(unfinished_note(note));
}

}  // namespace fq

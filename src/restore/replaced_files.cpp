/*
 * Writes and reads the note of replaced screenshot paths, each ended by a NUL byte.
 * write_replaced_files drops any path holding a NUL and hands the text to replace_file;
 * read_replaced_files refuses a note over kMaxReplacedNoteBytes or not ended by NUL before
 * splitting it. A note it refuses is passed to set_aside_replaced_note, and a finished one to
 * remove_replaced_note, which also removes the unfinished name.
 */
#include "restore/replaced_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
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

std::expected<std::vector<std::string>, std::string> read_replaced_files(const fs::path& note) {
  std::FILE* file = std::fopen(note.c_str(), "rb");
  if (file == nullptr) {
    // A missing note reads as no paths, so a start-up with nothing to finish needs no special
    // case.
    if (errno == ENOENT) return std::vector<std::string>{};
    return std::unexpected(fmt::format("it could not be opened: {}", std::strerror(errno)));
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, &std::fclose);
  struct stat about {};
  if (::fstat(::fileno(file), &about) != 0) return std::unexpected(fmt::format("it could not be read: {}", std::strerror(errno)));
  auto too_big = [] { return std::unexpected(fmt::format("it is larger than {} MiB", kMaxReplacedNoteBytes >> 20)); };
  // Checked before reading, so a note already too large is refused without reading it; the loop
  // below checks again.
  if (static_cast<std::uintmax_t>(about.st_size) > kMaxReplacedNoteBytes) return too_big();
  std::string text;
  char buffer[8192];
  // Read up to one byte past the limit, should the note have grown since.
  for (std::size_t n; text.size() <= kMaxReplacedNoteBytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, n);
  if (std::ferror(file) != 0) return std::unexpected(fmt::format("it could not be read: {}", std::strerror(errno)));
  if (text.size() > kMaxReplacedNoteBytes) return too_big();
  // A note whose text does not end in NUL is refused whole; an empty one passes and yields no
  // paths.
  if (!text.empty() && text.back() != '\0') return std::unexpected(std::string("its last path is not ended"));
  std::vector<std::string> files;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\0', start);
    // Since the text ends in NUL, find never fails here; "a\0\0" gives "a" and then an empty path.
    files.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

void set_aside_replaced_note(const fs::path& note, std::string_view why) {
  std::cerr << fmt::format("Could not use the note of replaced screenshots {}: {}. It is removed, and no file it names "
                           "was deleted.",
                           note.string(), why)
            << std::endl;
  remove_file_with_retries(note);
}

fs::path unfinished_note(const fs::path& note) { return note.string() + ".partial"; }

void remove_replaced_note(const fs::path& note) {
  remove_file_with_retries(note);
  remove_file_with_retries(unfinished_note(note));
}

}  // namespace fq

#pragma once
// Creating a file only when nothing exists at its path, so that an existing
// file (or a link planted there) is never overwritten or followed.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace fq {

enum class NewFile { Written, Taken };

// Writes `contents` into a new file at `path` with the given mode (not
// narrowed by the umask). Taken: something already exists there. Failure:
// the operating system's error text; the file created is then removed, so
// a failed write leaves nothing behind.
std::expected<NewFile, std::string> write_new_file(const std::filesystem::path& path,
                                                   std::string_view contents, mode_t mode = 0600);

}  // namespace fq

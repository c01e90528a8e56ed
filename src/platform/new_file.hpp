#pragma once
// Writing files so that nothing half-made is ever read: a new file only where
// nothing exists yet (an existing file, or a link planted there, is never
// overwritten or followed), and the replacement of a state file in one step.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace fq {

enum class NewFile { Written, Taken };

// Writes `contents` into a new file at `path` with the given mode (not
// narrowed by the umask). Taken: something already exists there. Failure:
// the operating system's error text; the file created is then removed, so
// a failed write leaves nothing behind.
std::expected<NewFile, std::string> write_new_file(const std::filesystem::path& path,
                                                   std::string_view contents, mode_t mode = 0600);

// Replaces the file at `path` with `contents` in one step: they are written
// to path + ".partial" (made anew, never through a link), synced, renamed
// over `path`, and the folder is synced. A kill at any moment leaves the old
// file or the new one whole. Failure: "{path}: {system error}", and `path`
// is as it was.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents,
                                              mode_t mode = 0600);

// Renames `from` (a file or a folder) to `to` only while nothing exists at
// `to`: Taken when something does, else the operating system's error.
std::expected<NewFile, std::error_code> rename_to_new(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

}  // namespace fq

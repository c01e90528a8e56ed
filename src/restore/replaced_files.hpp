#pragma once
// The screenshot files of a journal that a restore or an erase replaces,
// noted before it commits: one cut short between its commit and the removal
// of those files leaves the note, and start-up removes what no row names.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fq {

// Written under a temporary name, synced and renamed: whole or absent.
std::expected<void, std::string> write_replaced_files(const std::filesystem::path& note,
                                                      const std::vector<std::string>& files);

// A note holds at most this many bytes. A saved screenshot's path is about
// 35 bytes ("2026/01/<nanoseconds>.png") and a restored one's about 60, so
// this is over a quarter of a million screenshots; one path may take up to
// 4095.
inline constexpr std::uintmax_t kMaxReplacedNoteBytes = 16u << 20;

// The noted paths (none for a note that is gone), or why the note cannot be
// trusted: larger than kMaxReplacedNoteBytes, not ended by a NUL byte, or not
// readable.
std::expected<std::vector<std::string>, std::string> read_replaced_files(const std::filesystem::path& note);

// A note that cannot be read is removed without being used, so that no later
// start reads it again; what happened goes to standard error. Nothing it
// names is deleted.
void set_aside_replaced_note(const std::filesystem::path& note, std::string_view why);

// The temporary name of a note being written (replace_file's).
std::filesystem::path unfinished_note(const std::filesystem::path& note);

// The note under both its names, with retries: its work is done.
void remove_replaced_note(const std::filesystem::path& note);

}  // namespace fq

#pragma once
// The screenshot files of a journal that a restore or an erase replaces,
// noted before it commits: one cut short between its commit and the removal
// of those files leaves the note, and start-up removes what no row names.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fq {

// Written under a temporary name, synced and renamed: whole or absent.
std::expected<void, std::string> write_replaced_files(const std::filesystem::path& note,
                                                      const std::vector<std::string>& files);

// The noted paths; none when the note cannot be read.
std::optional<std::vector<std::string>> read_replaced_files(const std::filesystem::path& note);

// The temporary name of a note being written (replace_file's).
std::filesystem::path unfinished_note(const std::filesystem::path& note);

// The note under both its names, with retries: its work is done.
void remove_replaced_note(const std::filesystem::path& note);

}  // namespace fq

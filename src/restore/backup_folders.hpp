#pragma once
// The backups folder ("Fern Quill Backups" in Documents), who a backup
// belongs to, and the two folder walks that backups use.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.hpp"

namespace fq {

// home/Documents/Fern Quill Backups; nothing is created.
std::expected<std::filesystem::path, std::string> backups_dir(const PathResolver& paths);

// The id in data/"account-owner", or none (also when the data folder is unknown).
std::optional<std::string> read_data_owner(const PathResolver& paths);

// Both without an owner, or both the same owner.
bool backup_owner_matches(const std::filesystem::path& folder, const std::optional<std::string>& owner);

// B/name, else B/"name (2)", "name (3)" ... whichever is free first.
std::filesystem::path unique_backup_path(const std::filesystem::path& backups, const std::string& name);

// Copies files and folders (not symbolic links); bytes copied, or the first error.
std::expected<std::uint64_t, std::string> copy_folder(const std::filesystem::path& source,
                                                      const std::filesystem::path& target);

// Bytes below `folder`, links counted as links; never fails.
std::uint64_t folder_size(const std::filesystem::path& folder);

// Path texts for the interface: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace fq

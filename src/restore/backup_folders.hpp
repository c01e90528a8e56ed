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

// A backup is made in a hidden folder of B, B/".in-progress-<uuid> <name>",
// and takes its name only once complete: a backup cut short by a kill or a
// full disk never looks like one, and start-up removes what it left.
std::expected<std::filesystem::path, std::string> create_backup_in_progress(const std::filesystem::path& backups,
                                                                            const std::string& name);
// The name a folder will take once complete; none when it is no backup in progress.
std::optional<std::string> name_when_complete(const std::filesystem::path& folder);
// Gives a complete folder its name: B/name, else B/"name (2)", "name (3)" ...
// whichever is free first. The new path, or the file-system error text.
std::expected<std::filesystem::path, std::string> complete_backup(const std::filesystem::path& folder);
// Every backup of B still in progress: at start-up, all were cut short.
void remove_backups_in_progress(const std::filesystem::path& backups);

enum class FolderPlace { Missing, Outside };
// The canonical form of a folder path given by the interface when it lies
// directly in `canonical_backups`.
std::expected<std::filesystem::path, FolderPlace> folder_in_backups(const std::string& folder,
                                                                    const std::filesystem::path& canonical_backups);

// Copies files and folders (not symbolic links); bytes copied, or the first
// error. With `link_files`, a file gets a second name instead where both
// folders lie on one disk.
std::expected<std::uint64_t, std::string> copy_folder(const std::filesystem::path& source,
                                                      const std::filesystem::path& target, bool link_files = false);

// Bytes below `folder`, links counted as links; never fails.
std::uint64_t folder_size(const std::filesystem::path& folder);

// Path texts for the interface: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace fq

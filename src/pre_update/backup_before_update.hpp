#pragma once
// The automatic backup before a newer version upgrades the journal's schema:
// a verified folder backup labelled "before update" (the newest three of the
// owner kept), else a database-only copy in D/"pre-update-backup".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fq {

struct PreUpdateOutcome {
  enum class Kind { NotNeeded, FolderBackup, DatabaseOnly };
  Kind kind = Kind::NotNeeded;
  std::filesystem::path path;
};

// YYYY-MM-DD HHMM of `now` (seconds since the epoch) in UTC.
std::string pre_update_stamp(std::int64_t now);

// VACUUM INTO a file beside `target`, checked (quick_check and the stored
// version), then renamed to `target`; on failure nothing is left at either name.
std::expected<void, std::string> vacuum_and_verify(const std::filesystem::path& source,
                                                   const std::filesystem::path& target, std::int64_t expected);

// (modification time of the database, folder) of the owner's pre-update backups.
std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> scan_pre_update_backups(
    const std::filesystem::path& backups, const std::optional<std::string>& owner);

// The database-only copies a kill cut short (their ".partial" files and the
// journal SQLite keeps beside one while writing it); at start-up none is
// being written.
void remove_pre_update_partials(const std::filesystem::path& data_dir);

std::expected<PreUpdateOutcome, std::string> backup_before_update(const std::filesystem::path& data_dir,
                                                                  const std::filesystem::path& backups,
                                                                  const std::optional<std::string>& owner,
                                                                  std::int64_t newest, std::int64_t now);

}  // namespace fq

#pragma once
// restore_backup: one restore at a time, the checks of the chosen folder, the
// scratch names, the work on the blocking pool and the clean-up after it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/command.hpp"
#include "platform/sql/pool.hpp"
#include "restore/journal_copy.hpp"

namespace fq {

// Copies the backup into the journal, then removes the scratch file and, on
// success, the replaced journal's screenshot files (on failure, the restored
// folder).
std::expected<RestoreOutcome, std::string> restore_worker(const std::filesystem::path& folder,
                                                          const std::filesystem::path& data_dir, sql::Pool& pool,
                                                          const std::optional<std::filesystem::path>& safety,
                                                          JournalTransaction* journal = nullptr);

// What a restore cut short leaves behind: scratch databases, the replaced
// journal's screenshot files that no row names any more, and restored
// screenshot folders that no row points into. Run at start-up before the
// journal is opened.
void remove_restore_leftovers(const std::filesystem::path& data_dir);

// restore_backup.
void register_restore_command(CommandTable& table);

}  // namespace fq

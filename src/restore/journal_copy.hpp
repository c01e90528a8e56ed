#pragma once
// The body of a restore: a scratch copy of the backup's database brought up
// to the current schema, its screenshots copied into a fresh folder, and every
// table copied into the live journal in one transaction on a connection of
// the journal's own pool. The backup folder is only read; the live journal
// changes only at the commit.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/pool.hpp"
#include "restore/backup_probes.hpp"

namespace fq {

class JournalTransaction;

struct RestorePlan {
  std::filesystem::path folder;         // the backup, canonical
  std::filesystem::path scratch;        // D/restore-<uuid>.db
  std::filesystem::path restored;       // D/screenshots/restored-<uuid>
  std::string restored_name;            // restored-<uuid>
  std::filesystem::path live_screenshots;  // D/screenshots
  std::filesystem::path replaced_list;     // D/restore-<uuid>.replaced
  // A backup in progress that receives the live journal's database while the
  // restore holds the journal's write lock, so nothing written between that
  // copy and the commit can be lost; it is completed before the commit.
  std::optional<std::filesystem::path> safety;
  // The copy's transaction, for the page that asked for the restore: its
  // journal is checked once the copy holds the write lock, and becomes
  // another at the commit. None: native work, unchecked.
  JournalTransaction* journal = nullptr;
};

struct RestoreOutcome {
  BackupSummary summary;
  // The screenshot paths of the replaced journal, read under the write lock.
  std::vector<std::string> old_files;
  // Where the safety backup was completed.
  std::optional<std::filesystem::path> safety;
};

std::expected<RestoreOutcome, std::string> copy_backup_into_journal(const RestorePlan& plan, sql::Pool& pool);

// The extension a restored file keeps: the text after the last "." of the
// stored path's last part, "png" when there is none.
std::string restored_extension(std::string_view file_path);

}  // namespace fq

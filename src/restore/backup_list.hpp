#pragma once
// The backups that the journal's owner may restore, newest first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/command.hpp"
#include "restore/backup_probes.hpp"

namespace fq {

struct BackupEntry {
  std::string path;
  std::string name;
  std::uint64_t created_at = 0;  // seconds since the epoch of the database's modification time
  std::int64_t version = 0;
  bool compatible = false;
  BackupSummary summary;
};

OrderedJson backup_entry_json(const BackupEntry& entry);

// Every folder of `backups` that matches `owner` and holds a database with a
// successful migration; broken ones are left out silently.
std::vector<BackupEntry> list_backups_in(const std::filesystem::path& backups, const std::optional<std::string>& owner);

// list_backups.
void register_backup_list_command(CommandTable& table);

}  // namespace fq

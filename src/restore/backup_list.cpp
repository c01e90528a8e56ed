/*
 * Lists the backups folder for the interface. list_backups_in opens each complete backup of the
 * given owner, reads its schema version and summary counts, and sorts the entries newest first by
 * database modification time. list_backups resolves the folder and the owner and turns each entry
 * into JSON with backup_entry_json. register_backup_list_command exposes this as the async
 * "list_backups" command.
 */
#include "restore/backup_list.hpp"

#include <algorithm>
#include <chrono>

#include "platform/services.hpp"
#include "restore/backup_folders.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

std::uint64_t epoch_seconds(fs::file_time_type time) {
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Times before the epoch are clamped to 0.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

OrderedJson backup_entry_json(const BackupEntry& entry) {
  // OrderedJson keeps the keys in the order they are inserted here.
  OrderedJson out = OrderedJson::object();
  out["path"] = entry.path;
  out["name"] = entry.name;
  out["createdAt"] = entry.created_at;
  out["version"] = entry.version;
  out["compatible"] = entry.compatible;
  out["summary"] = summary_json(entry.summary);
  return out;
}

std::vector<BackupEntry> list_backups_in(const fs::path& backups, const std::optional<std::string>& owner) {
  std::vector<BackupEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  // An unreadable folder gives an empty list, and a later listing error ends the list early.
  if (ec) return entries;
  const std::int64_t newest = newest_migration_version();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path folder = backups / it->path().filename();
    // In-progress folders and other owners' backups are skipped. So are folders whose database has
    // no time, won't open or has no version, and these are skipped silently.
    if (name_when_complete(folder) || !backup_owner_matches(folder, owner)) continue;
    std::error_code time_ec;
    const auto modified = fs::last_write_time(folder / "fernquill.db", time_ec);
    if (time_ec) continue;
    auto connection = open_backup_file(folder / "fernquill.db");
    if (!connection) continue;
    auto version = backup_schema_version(**connection);
    if (!version) continue;
    BackupEntry entry;
    entry.path = path_text(folder);
    entry.name = path_text(it->path().filename());
    entry.created_at = epoch_seconds(modified);
    entry.version = *version;
    // A backup is compatible when its version is not above the newest this build knows. For
    // example, with newest 12, version 13 gives false.
    entry.compatible = *version <= newest;
    entry.summary = summary_counts(**connection);
    entries.push_back(std::move(entry));
  }
  // Stable on whole seconds, so backups made in the same second keep directory order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.created_at > b.created_at; });
  return entries;
}

namespace {

// Fails only when the home folder is unknown; an unreadable backups folder answers with an empty
// array.
CommandResult list_backups(const CommandCall&, Services& services) {
  auto backups = backups_dir(services.paths());
  if (!backups) return fail(backups.error());
  OrderedJson answer = OrderedJson::array();
  for (const auto& entry : list_backups_in(*backups, read_data_owner(services.paths())))
    answer.push_back(backup_entry_json(entry));
  return answer;
}

}  // namespace

void register_backup_list_command(CommandTable& table) {
  table.add("list_backups", CommandMode::Async, list_backups);
}

}  // namespace fq

// The storage card's figures and the folder of a new user backup (its
// label and screenshots; the interface writes the database copy).
#include "restore/storage_commands.hpp"

#include <fmt/format.h>

#include "account_data/account_id.hpp"
#include "platform/services.hpp"
#include "restore/backup_folders.hpp"
#include "restore/backup_list.hpp"
#include "restore/restore_backup.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

std::uint64_t size_or_zero(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

CommandResult storage_info(const CommandCall&, Services& services) {
  auto data = services.paths().app_data_dir();
  if (!data) return fail(data.error());
  const std::uint64_t database = size_or_zero(*data / "fernquill.db") + size_or_zero(*data / "fernquill.db-wal");
  const std::uint64_t screenshots = folder_size(*data / "screenshots");
  auto backups = backups_dir(services.paths());
  if (!backups) return fail(backups.error());
  OrderedJson info = OrderedJson::object();
  info["dataDir"] = path_text(*data);
  info["screenshotsBytes"] = screenshots;
  info["databaseBytes"] = database;
  info["backupsDir"] = path_text(*backups);
  return info;
}

std::string backup_name(std::string_view stamp) {
  std::string name;
  for (char c : stamp)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
        c == '_')
      name += c;
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

CommandResult prepare_backup(const CommandCall& call, Services& services) {
  const std::string name = backup_name(Args(call.name, call.args).get<std::string>("stamp"));
  if (name.empty()) return fail("Invalid backup name.");
  auto backups = backups_dir(services.paths());
  if (!backups) return fail(backups.error());
  const fs::path folder = unique_backup_path(*backups, name);
  auto data = services.paths().app_data_dir();
  if (!data) return fail(data.error());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", path_text(folder), ec.message()));
  if (auto owner = read_account_id_file(*data / "account-owner")) {
    if (auto written = write_account_id_file(folder / ".account", *owner); !written)
      return fail(fmt::format("Could not label the backup: {}", written.error()));
  }
  if (fs::exists(*data / "screenshots", ec)) {
    if (auto copied = copy_folder(*data / "screenshots", folder / "screenshots"); !copied)
      return fail(fmt::format("Could not copy screenshots: {}", copied.error()));
  }
  return OrderedJson(path_text(folder));
}

}  // namespace

void register_storage_commands(CommandTable& table) {
  table.add("storage_info", CommandMode::Sync, storage_info);
  table.add("prepare_backup", CommandMode::Sync, prepare_backup);
  register_backup_list_command(table);
  register_restore_command(table);
}

}  // namespace fq

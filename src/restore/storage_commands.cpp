// The storage card's figures and the folder of a new user backup (its
// label and screenshots; the interface writes the database copy).
#include "restore/storage_commands.hpp"

#include <fmt/format.h>

#include "account_data/account_id.hpp"
#include "platform/services.hpp"
#include "platform/utf8_text.hpp"
#include "restore/backup_folders.hpp"
#include "restore/backup_list.hpp"
#include "restore/crash_point.hpp"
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

// The backup's folder, in progress until finish_backup: its label and
// screenshots. A failure leaves nothing behind.
// `linkScreenshots`: the safety backup of a restore, which removes these
// files from the journal once it has replaced it, takes them as second names
// where it can instead of copying them.
CommandResult prepare_backup(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  const std::string name = backup_name(args.get<std::string>("stamp"));
  const bool link_screenshots = args.get_optional<bool>("linkScreenshots").value_or(false);
  if (name.empty()) return fail("Invalid backup name.");
  auto backups = backups_dir(services.paths());
  if (!backups) return fail(backups.error());
  auto data = services.paths().app_data_dir();
  if (!data) return fail(data.error());
  auto folder = create_backup_in_progress(*backups, name);
  if (!folder) return fail(fmt::format("Could not create {}: {}", shorten_text(path_text(*backups / name)), folder.error()));
  auto filled = [&]() -> std::expected<void, std::string> {
    if (auto owner = read_account_id_file(*data / "account-owner")) {
      if (auto written = write_account_id_file(*folder / ".account", *owner); !written)
        return std::unexpected(fmt::format("Could not label the backup: {}", written.error()));
    }
    std::error_code ec;
    if (fs::exists(*data / "screenshots", ec)) {
      if (auto copied = copy_folder(*data / "screenshots", *folder / "screenshots", link_screenshots); !copied)
        return std::unexpected(fmt::format("Could not copy screenshots: {}", copied.error()));
    }
    crash_point("backup-screenshots-copied");
    return {};
  }();
  if (!filled) {
    std::error_code ec;
    fs::remove_all(*folder, ec);
    return fail(filled.error());
  }
  return OrderedJson(path_text(*folder));
}

// A backup in progress that prepare_backup made, as the interface names it.
std::expected<fs::path, std::string> in_progress_folder(const CommandCall& call, Services& services) {
  const auto folder = Args(call.name, call.args).get<std::string>("folder");
  auto backups = backups_dir(services.paths());
  if (!backups) return std::unexpected(backups.error());
  std::error_code ec;
  const fs::path canonical_backups = fs::canonical(*backups, ec);
  if (ec) return std::unexpected(ec.message());
  auto checked = folder_in_backups(folder, canonical_backups);
  if (!checked || !name_when_complete(*checked))
    return std::unexpected(std::string("That is not a backup being made in Documents › Fern Quill Backups."));
  return *checked;
}

// Once the interface has written the database copy: the backup takes its
// name (" (2)", " (3)" ... when taken) and answers its path.
CommandResult finish_backup(const CommandCall& call, Services& services) {
  auto folder = in_progress_folder(call, services);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(*folder / "fernquill.db", ec)))
    return fail("The backup has no copy of the database.");
  auto named = complete_backup(*folder);
  if (!named) return fail(fmt::format("Could not finish the backup: {}", named.error()));
  return OrderedJson(path_text(*named));
}

// A backup whose database copy failed: nothing of it stays.
CommandResult discard_backup(const CommandCall& call, Services& services) {
  auto folder = in_progress_folder(call, services);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  fs::remove_all(*folder, ec);
  if (ec) return fail(ec.message());
  return nullptr;
}

}  // namespace

void register_storage_commands(CommandTable& table) {
  table.add("storage_info", CommandMode::Sync, storage_info);
  table.add("prepare_backup", CommandMode::Sync, prepare_backup);
  table.add("finish_backup", CommandMode::Sync, finish_backup);
  table.add("discard_backup", CommandMode::Sync, discard_backup);
  register_backup_list_command(table);
  register_restore_command(table);
}

}  // namespace fq

#include "lib/setup_app.hpp"

#include <chrono>
#include <iostream>

#include "account_data/account_id.hpp"
#include "account_data/startup_switch.hpp"
#include "lib/legacy_data.hpp"
#include "pre_update/backup_before_update.hpp"
#include "restore/backup_folders.hpp"
#include "restore/backup_probes.hpp"
#include "restore/restore_backup.hpp"

namespace fq {

namespace {

std::int64_t seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? seconds : 0;
}

// Step 4: the backup before a schema upgrade, with the owner as it stands
// after any switch; the main thread waits for it on the runtime.
void back_up_before_update(Services& services, const std::filesystem::path& data_dir) {
  auto backups = backups_dir(services.paths());
  if (!backups) return;
  const std::int64_t now = seconds_now();
  const auto owner = read_account_id_file(data_dir / "account-owner");
  const std::int64_t newest = newest_migration_version();
  auto done = services.runtime().spawn_blocking(
      [&] { return backup_before_update(data_dir, *backups, owner, newest, now); });
  std::expected<PreUpdateOutcome, std::string> outcome;
  try {
    outcome = done.get();
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  if (!outcome) std::cerr << "Could not back up before the update: " << outcome.error() << std::endl;
}

}  // namespace

std::expected<void, std::string> setup_app(Services& services) {
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto moved = move_legacy_data(*data_dir); !moved) std::cerr << moved.error() << std::endl;
  // A journal in pieces stays as it is: nothing below may touch or open it.
  if (!switch_account_data_at_start(services, *data_dir)) return {};
  remove_restore_leftovers(*data_dir);
  remove_pre_update_partials(*data_dir);
  // Nothing is being backed up yet: every backup still in progress was cut short.
  if (auto backups = backups_dir(services.paths())) remove_backups_in_progress(*backups);
  back_up_before_update(services, *data_dir);
  return {};
}

}  // namespace fq

/*
 * Makes the automatic backup taken before a newer schema is applied, and only when the stored
 * schema version is readable and below `newest`. It first builds a folder backup in a hidden
 * in-progress folder, adding the owner marker, the screenshots and a verified database copy. It
 * renames that folder only once it is complete, then prunes the owner's older pre-update backups.
 * If any step of that fails, it falls back to a database-only copy under the data folder's
 * "pre-update-backup". Every database copy goes through vacuum_and_verify, which writes a
 * ".partial" file, checks it and only then renames it into place.
 */
#include "pre_update/backup_before_update.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "account_data/account_id.hpp"
#include "restore/backup_folders.hpp"
#include "restore/backup_probes.hpp"
#include "restore/crash_point.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

// Joined to the stamp to name the folder; scan_pre_update_backups recognises pre-update backups by
// finding this text anywhere in a folder name.
constexpr std::string_view kLabel = "before update";
// Suffix of a copy still being written; remove_pre_update_partials deletes files ending in it or
// in it plus "-journal".
constexpr std::string_view kPartial = ".partial";

std::string error_text(const std::error_code& ec) { return ec.message(); }

void remove_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Without an owner no ".account" file is written. Screenshots are copied only when the folder
// exists, and a failed existence check counts as absent. The database goes last, so a finished
// database means everything else is already in place.
std::expected<void, std::string> fill_folder(const fs::path& folder, const fs::path& data_dir,
                                             const std::optional<std::string>& owner, std::int64_t stored) {
  if (owner) {
    if (auto labelled = write_account_id_file(folder / ".account", *owner); !labelled) return labelled;
  }
  std::error_code ec;
  if (fs::exists(data_dir / "screenshots", ec)) {
    if (auto copied = copy_folder(data_dir / "screenshots", folder / "screenshots"); !copied)
      return std::unexpected(copied.error());
  }
  crash_point("pre-update-screenshots-copied");
  return vacuum_and_verify(data_dir / "fernquill.db", folder / "fernquill.db", stored);
}

// Made in progress and named once verified: a cut-short one is removed at
// the next start.
std::expected<fs::path, std::string> folder_backup(const fs::path& data_dir, const fs::path& backups,
                                                   const std::optional<std::string>& owner, std::int64_t stored,
                                                   const std::string& stamp) {
  // With the time part "0101", the folder is later named "<date> 0101 before update".
  auto folder = create_backup_in_progress(backups, stamp + " " + std::string(kLabel));
  if (!folder) return std::unexpected(folder.error());
  auto done = fill_folder(*folder, data_dir, owner, stored);
  // Whether filling or renaming failed, the error text is kept and the in-progress folder is
  // removed. After a successful rename the old in-progress path no longer exists, so nothing is
  // removed.
  std::expected<fs::path, std::string> named = done ? complete_backup(*folder) : std::unexpected(done.error());
  if (!named) remove_folder(*folder);
  return named;
}

// Keeps three of the owner's pre-update backups: the one just made, whatever
// its time says, and the two newest others.
void prune(const fs::path& backups, const std::optional<std::string>& owner, const fs::path& made) {
  // The scan skips in-progress folders and other owners' backups but includes the one just
  // completed.
  auto candidates = scan_pre_update_backups(backups, owner);
  // Newest database first. The sort is stable, so equal times keep directory order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The count starts at 1 for `made`, which is skipped by path. For example, with four others
  // A>B>C>D, A and B are kept and C and D are removed.
  int kept = 1;
  for (const auto& [time, folder] : candidates) {
    if (folder == made) continue;
    if (kept < 3) {
      ++kept;
      continue;
    }
    remove_folder(folder);
  }
}

// A space in the stamp becomes '-', and the stored version is appended: with version 12 the file
// is "<date>-0101-v12.db". Any file already at that name is removed first, so a failed copy leaves
// nothing at it.
std::expected<fs::path, std::string> database_only_copy(const fs::path& data_dir, std::int64_t stored,
                                                        const std::string& stamp) {
  const fs::path folder = data_dir / "pre-update-backup";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(error_text(ec));
  std::string name = stamp;
  std::replace(name.begin(), name.end(), ' ', '-');
  const fs::path file = folder / fmt::format("{}-v{}.db", name, stored);
  fs::remove(file, ec);
  if (auto verified = vacuum_and_verify(data_dir / "fernquill.db", file, stored); !verified)
    return std::unexpected(verified.error());
  return file;
}

}  // namespace

// sys_seconds is UTC. floor<days> rounds times before the epoch down to the earlier day, so the
// time of day stays non-negative. For example, 3661 seconds past midnight gives "0101", and
// seconds are dropped.
std::string pre_update_stamp(std::int64_t now) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{now}};
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count());
}

std::expected<void, std::string> vacuum_and_verify(const fs::path& source, const fs::path& target,
                                                   std::int64_t expected) {
  // A leftover partial from an earlier attempt is removed first, because VACUUM INTO refuses an
  // existing non-empty file.
  const fs::path partial = target.string() + std::string(kPartial);
  std::error_code ec;
  fs::remove(partial, ec);
  // Removal errors are ignored; this lambda shares `ec` with the rest of the function.
  auto drop_partial = [&] { fs::remove(partial, ec); };
  {
    // The scope closes the source connection before the copy is checked.
    auto connection = open_database_file(source, {target.parent_path()});
    if (!connection) return std::unexpected(connection.error());
    if (auto copied = (*connection)->execute_script(fmt::format("VACUUM INTO {}", quote_string(path_text(partial))));
        !copied) {
      drop_partial();
      return std::unexpected(copied.error());
    }
  }
  crash_point("pre-update-database-copied");
  std::string check;
  {
    auto connection = open_backup_database(partial, true);
    if (!connection) {
      drop_partial();
      return std::unexpected(connection.error());
    }
    // quick_check's first row is "ok" when nothing is wrong. Only that first row is kept.
    auto checked = (*connection)->query("PRAGMA quick_check", {}, [&](const sql::Row& row) {
      if (check.empty()) check = std::string(row.text(0));
    });
    if (!checked) {
      drop_partial();
      return std::unexpected(checked.error());
    }
  }
  // If the version can't be read, it also counts as a mismatch.
  if (check != "ok" || stored_schema_version(partial) != expected) {
    drop_partial();
    return std::unexpected(std::string("The backup copy didn't verify."));
  }
  // The rename comes only after both checks, so `target` only ever names a verified copy. The
  // error text is taken before drop_partial, because drop_partial overwrites `ec`.
  fs::rename(partial, target, ec);
  if (ec) {
    const std::string text = error_text(ec);
    drop_partial();
    return std::unexpected(text);
  }
  return {};
}

std::vector<std::pair<fs::file_time_type, fs::path>> scan_pre_update_backups(const fs::path& backups,
                                                                            const std::optional<std::string>& owner) {
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  std::error_code ec;
  // An error while listing ends the scan and returns what was found so far.
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = backups / it->path().filename();
    std::error_code entry_ec;
    // In-progress folders are skipped, and so are names without the label, other owners' backups
    // and folders whose database time can't be read.
    if (!fs::is_directory(folder, entry_ec) || name_when_complete(folder)) continue;
    if (folder.filename().string().find(kLabel) == std::string::npos) continue;
    if (!backup_owner_matches(folder, owner)) continue;
    const auto modified = fs::last_write_time(folder / "fernquill.db", entry_ec);
    if (entry_ec) continue;
    found.emplace_back(modified, folder);
  }
  return found;
}

void remove_pre_update_partials(const fs::path& data_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(data_dir / "pre-update-backup", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    // symlink_status makes a link count as no regular file, so links are never removed.
    if (!fs::is_regular_file(it->symlink_status(entry_ec))) continue;
    const std::string name = it->path().filename().string();
    const bool partial = name.ends_with(kPartial) || name.ends_with(std::string(kPartial) + "-journal");
    if (partial) fs::remove(it->path(), entry_ec);
  }
}

std::expected<PreUpdateOutcome, std::string> backup_before_update(const fs::path& data_dir, const fs::path& backups,
                                                                  const std::optional<std::string>& owner,
                                                                  std::int64_t newest, std::int64_t now) {
  const auto stored = stored_schema_version(data_dir / "fernquill.db");
  // There is nothing to back up when the database or its version is unreadable, or when it is
  // already at or above `newest`.
  if (!stored || *stored >= newest) return PreUpdateOutcome{};
  const std::string stamp = pre_update_stamp(now);

  auto folder = folder_backup(data_dir, backups, owner, *stored, stamp);
  if (folder) {
    prune(backups, owner, *folder);
    return PreUpdateOutcome{PreUpdateOutcome::Kind::FolderBackup, *folder};
  }
  // Reached only when the folder backup failed. If this copy fails too, both errors are joined as
  // "folder error; file error".
  auto file = database_only_copy(data_dir, *stored, stamp);
  if (!file) return std::unexpected(fmt::format("{}; {}", folder.error(), file.error()));
  return PreUpdateOutcome{PreUpdateOutcome::Kind::DatabaseOnly, *file};
}

}  // namespace fq

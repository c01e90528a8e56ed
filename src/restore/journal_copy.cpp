#include "restore/journal_copy.hpp"

#include <atomic>
#include <fmt/format.h>
#include <future>
#include <unordered_map>

#include "db/migrations.hpp"
#include "lib/screenshot_files.hpp"
#include "platform/file_copy.hpp"
#include "platform/sql/migrator.hpp"
#include "platform/utf8_text.hpp"
#include "restore/backup_folders.hpp"
#include "restore/crash_point.hpp"
#include "db/journal_transaction.hpp"
#include "restore/replaced_files.hpp"
#include "restore/table_copies.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<void, std::string>;

struct ScreenshotRow {
  std::int64_t id;
  std::string file_path;
};

std::string no_space_for_restore(const fs::path& data_dir) {
  return fmt::format("There is not enough free space on the journal's disk ({}) to restore this backup.",
                     path_text(data_dir));
}

// SQLite answers a full disk with SQLITE_FULL (13).
bool disk_full(std::string_view database_error) { return database_error.find("(code: 13)") != std::string_view::npos; }

// What a write into the data folder failed with, said as what the trader can do about.
std::string data_write_error(const RestorePlan& plan, std::string error) {
  if (disk_full(error)) return no_space_for_restore(plan.live_screenshots.parent_path());
  return error;
}

// Triggers and views are code the backup carries: they go from the copy
// before anything writes to it, so none can run later on the journal's
// connection that attaches it either.
Outcome drop_stored_code(const RestorePlan& plan, sql::Connection& scratch) {
  constexpr std::string_view kStoredCode = "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')";
  std::string drops;
  auto listed = scratch.query(kStoredCode, {}, [&](const sql::Row& row) {
    drops += fmt::format("DROP {} IF EXISTS {};\n", row.text(0) == "view" ? "VIEW" : "TRIGGER",
                         quote_identifier(row.text(1)));
  });
  if (!listed) return std::unexpected(listed.error());
  if (drops.empty()) return {};
  if (auto dropped = scratch.execute_script("BEGIN;\n" + drops + "COMMIT;"); !dropped) {
    (void)scratch.execute_script("ROLLBACK");
    return std::unexpected(data_write_error(plan, dropped.error()));
  }
  // A schema whose entries are not named as their statements say keeps what
  // the drops missed.
  bool left = false;
  auto checked = scratch.query(kStoredCode, {}, [&](const sql::Row&) { left = true; });
  if (!checked) return std::unexpected(checked.error());
  if (left) return std::unexpected(std::string(kNotABackup));
  return {};
}

// Phase 1: the scratch copy at the current schema.
Outcome prepare_scratch(const RestorePlan& plan) {
  const fs::path database = plan.folder / "fernquill.db";
  std::int64_t version = 0;
  {
    auto backup = open_backup_file(database);
    if (!backup) return std::unexpected(backup.error());
    auto stored = backup_schema_version(**backup);
    if (!stored) return std::unexpected(stored.error());
    version = *stored;
  }
  if (version > newest_migration_version())
    return std::unexpected(std::string("This backup was made by a newer version of Fern Quill. Update the app first."));

  std::error_code ec;
  fs::remove(plan.scratch, ec);
  if (auto copied = copy_file_contents(database, plan.scratch); !copied) {
    const std::error_code& error = copied.error().error;
    if (copied.error().side == CopyFailure::Side::Read)
      return std::unexpected(fmt::format("Could not read the backup: {}", error.message()));
    if (is_disk_full(error)) return std::unexpected(no_space_for_restore(plan.live_screenshots.parent_path()));
    return std::unexpected(
        fmt::format("Could not copy the backup into {}: {}", path_text(plan.scratch.parent_path()), error.message()));
  }

  auto scratch = open_backup_database(plan.scratch, false);
  if (!scratch) return std::unexpected(scratch.error());
  // The scratch file is thrown away whatever happens: no need to sync it.
  (void)(*scratch)->execute_script("PRAGMA synchronous = OFF");
  if (auto dropped = drop_stored_code(plan, **scratch); !dropped) return dropped;
  // A migration that rebuilds a table restarts its counter at the highest id
  // left; the backup's counters are put back so no id it ever gave is reused.
  std::vector<std::pair<std::string, std::int64_t>> counters;
  (void)(*scratch)->query("SELECT name, seq FROM sqlite_sequence", {}, [&](const sql::Row& row) {
    counters.emplace_back(std::string(row.text(0)), row.integer(1));
  });
  bool migrated = false;
  for (const auto& migration : database_migrations()) {
    if (migration.version <= version) continue;
    auto applied = (*scratch)->execute_script("BEGIN;\n" + migration.sql + "\n;COMMIT;");
    if (!applied) {
      (void)(*scratch)->execute_script("ROLLBACK");
      if (disk_full(applied.error())) return std::unexpected(no_space_for_restore(plan.live_screenshots.parent_path()));
      return std::unexpected(fmt::format("Could not update the backup ({}): {}", migration.description, applied.error()));
    }
    migrated = true;
  }
  if (!migrated) return {};
  for (const auto& [name, seq] : counters) {
    const sql::Value values[] = {name, seq};
    for (const char* statement :
         {"UPDATE sqlite_sequence SET seq = MAX(seq, $2) WHERE name = $1",
          "INSERT INTO sqlite_sequence (name, seq) SELECT $1, $2 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = $1)"
          " AND EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1)"})
      if (auto kept = (*scratch)->execute(statement, values); !kept)
        return std::unexpected(data_write_error(plan, kept.error()));
  }
  return {};
}

bool inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  return true;
}

// One per planned table: whether its rows passed the scan, for the tables
// that may take whole records.
using SoundRows = std::vector<std::future<bool>>;

struct FileCopy {
  fs::path source;
  fs::path target;
  std::int64_t id;
  std::string stored;  // the row's file_path once restored: restored-<uuid>/<id>.<ext>
};

// Phase 2, in the scratch copy: every screenshot row pointed at its restored
// file, <id>.<ext> in the restored folder. Answers the files to copy there.
std::expected<std::vector<FileCopy>, std::string> point_rows_at_restored_files(const RestorePlan& plan) {
  auto scratch = open_backup_database(plan.scratch, false);
  if (!scratch) return std::unexpected(scratch.error());
  (void)(*scratch)->execute_script("PRAGMA synchronous = OFF");
  std::vector<ScreenshotRow> rows;
  auto listed = (*scratch)->query("SELECT id, file_path FROM screenshots", {}, [&](const sql::Row& row) {
    rows.push_back({row.integer(0), std::string(row.text(1))});
  });
  if (!listed) return std::unexpected(listed.error());

  std::error_code ec;
  fs::create_directories(plan.restored, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<FileCopy> files;
  if (rows.empty()) return files;

  if (auto begun = (*scratch)->execute_script("BEGIN"); !begun) return std::unexpected(begun.error());
  std::optional<fs::path> root;
  // Named by its place inside the backup, which is what the trader can look for.
  auto unreadable = [](const ScreenshotRow& row, const std::error_code& error) {
    return std::unexpected(fmt::format("Could not read a backup screenshot: {}: {}",
                                       shorten_text(path_text(fs::path("screenshots") / row.file_path)), error.message()));
  };
  for (const auto& row : rows) {
    auto clean = clean_screenshot_path(row.file_path);
    if (!clean) return std::unexpected(std::string("Invalid screenshot path in backup."));
    if (!root) {
      root = fs::canonical(plan.folder / "screenshots", ec);
      if (ec) return unreadable(row, ec);
    }
    const fs::path source = fs::canonical(plan.folder / "screenshots" / row.file_path, ec);
    if (ec) return unreadable(row, ec);
    if (!inside(*root, source)) return std::unexpected(std::string("Screenshot is outside the backup folder."));
    const std::string name = fmt::format("{}.{}", row.id, restored_extension(row.file_path));
    files.push_back({source, plan.restored / name, row.id, plan.restored_name + "/" + name});
    const sql::Value values[] = {files.back().stored, row.id};
    if (auto updated = (*scratch)->execute("UPDATE screenshots SET file_path = $1 WHERE id = $2", values); !updated)
      return std::unexpected(data_write_error(plan, updated.error()));
  }
  if (auto committed = (*scratch)->execute_script("COMMIT"); !committed)
    return std::unexpected(data_write_error(plan, committed.error()));
  return files;
}

// Phase 2, on disk: the backup's screenshots into the restored folder,
// until `stop` says the restore failed elsewhere.
Outcome copy_restored_files(const RestorePlan& plan, const std::vector<FileCopy>& files, const std::atomic<bool>& stop) {
  for (const auto& file : files) {
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(std::string("The restore stopped."));
    auto copied = copy_file_contents(file.source, file.target);
    if (copied) continue;
    const std::error_code& error = copied.error().error;
    if (copied.error().side == CopyFailure::Side::Write && is_disk_full(error))
      return std::unexpected(no_space_for_restore(plan.live_screenshots.parent_path()));
    return std::unexpected(fmt::format("Could not copy a backup screenshot: {}", error.message()));
  }
  return {};
}

Outcome run(sql::Connection& connection, const std::string& sql) {
  auto done = connection.execute(sql, {});
  if (!done) return std::unexpected(done.error());
  return {};
}

// The screenshot rows as the journal is about to keep them: each names the
// file this restore copied for it and nothing else, so no row can point at a
// file of the replaced journal (which is removed next) or outside the
// restored folder, whatever the copy held.
Outcome check_stored_paths(sql::Connection& connection, const std::vector<FileCopy>& files) {
  std::unordered_map<std::int64_t, std::string_view> planned;
  for (const auto& file : files) planned.emplace(file.id, file.stored);
  std::size_t seen = 0;
  bool sound = true;
  auto listed = connection.query("SELECT id, file_path FROM main.screenshots", {}, [&](const sql::Row& row) {
    ++seen;
    const auto it = planned.find(row.integer(0));
    sound = sound && it != planned.end() && row.type(1) == sql::ColumnType::Text && row.text(1) == it->second;
  });
  if (!listed) return std::unexpected(listed.error());
  if (!sound || seen != planned.size()) return std::unexpected(std::string("Invalid screenshot path in backup."));
  return {};
}

// The live journal's database into the safety folder, then any screenshot
// file its rows name that the folder's copy lacks (one saved since the folder
// was prepared). Runs beside the table copy, on a connection of its own whose
// snapshot is the journal as the write lock found it.
Outcome write_safety_copy(sql::Pool& pool, const RestorePlan& plan, const std::vector<std::string>& live_files) {
  const fs::path& safety = *plan.safety;
  {
    auto reader = pool.acquire();
    if (!reader) return std::unexpected(reader.error());
    auto copied = (*reader)->execute_script(fmt::format("VACUUM INTO {}", quote_string(path_text(safety / "fernquill.db"))));
    if (!copied) return std::unexpected(fmt::format("Could not back up the current data: {}", copied.error()));
  }
  crash_point("restore-safety-copied");
  std::error_code ec;
  for (const auto& file : live_files) {
    auto clean = clean_screenshot_path(file);
    if (!clean) continue;
    const fs::path target = safety / "screenshots" / *clean;
    const fs::path source = plan.live_screenshots / *clean;
    if (fs::exists(fs::symlink_status(target, ec)) || !fs::is_regular_file(fs::symlink_status(source, ec))) continue;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("Could not copy screenshots: {}", ec.message()));
    if (auto copied = link_or_copy_file(source, target); !copied)
      return std::unexpected(fmt::format("Could not copy screenshots: {}", copied.error().error.message()));
  }
  return {};
}

// Phase 3 inside the transaction: the safety copy beside every table's rows,
// and the screenshot files still being copied; the commit waits for both.
// All deletes come before all inserts: a delete's cascade fires at once even
// with deferred foreign keys, and would wipe children copied before it.
std::expected<RestoreOutcome, std::string> replace_tables(sql::Pool& pool, sql::Connection& connection,
                                                          const RestorePlan& plan, const std::vector<TableCopy>& copies,
                                                          SoundRows& sound, const std::vector<FileCopy>& planned,
                                                          std::future<Outcome>& files) {
  RestoreOutcome outcome;
  auto listed = connection.query("SELECT file_path FROM main.screenshots", {},
                                 [&](const sql::Row& row) { outcome.old_files.emplace_back(row.text(0)); });
  if (!listed) return std::unexpected(listed.error());
  std::future<Outcome> safety;
  if (plan.safety)
    safety = std::async(std::launch::async, [&] { return write_safety_copy(pool, plan, outcome.old_files); });
  // Whatever fails below, the safety copy is finished before anything returns.
  auto safety_result = [&]() -> Outcome { return safety.valid() ? safety.get() : Outcome{}; };
  auto failed = [&](std::string error) -> std::expected<RestoreOutcome, std::string> {
    (void)safety_result();
    return std::unexpected(std::move(error));
  };

  // Written before the commit, so that start-up can finish the clean-up of a
  // restore cut short after it.
  if (auto noted = write_replaced_files(plan.replaced_list, outcome.old_files); !noted) return failed(noted.error());
  if (auto deferred = run(connection, "PRAGMA defer_foreign_keys = ON"); !deferred) return failed(deferred.error());
  for (const auto& copy : copies)
    if (auto deleted = run(connection, "DELETE FROM main." + quote_identifier(copy.table)); !deleted)
      return failed(deleted.error());
  auto insert = [&](const std::optional<std::string>& statement) -> Outcome {
    if (!statement) return {};
    if (auto inserted = run(connection, *statement); !inserted) return std::unexpected(data_write_error(plan, inserted.error()));
    return {};
  };
  // In schema order, parents before children: whole records skip the
  // bookkeeping of deferred keys. A table that may take them does so while
  // the scan of its rows still runs, and is filled again row by row when the
  // scan finds a broken one; a table others refer to waits for its scan.
  std::vector<std::size_t> unchecked;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const TableCopy& copy = copies[i];
    const bool optimistic = copy.whole && !copy.referenced;
    if (optimistic) unchecked.push_back(i);
    const bool sound_rows = optimistic || (copy.whole && sound[i].get());
    if (auto inserted = insert(copy.insert(sound_rows)); !inserted) return failed(inserted.error());
  }
  for (std::size_t i : unchecked) {
    if (sound[i].get()) continue;
    if (auto emptied = run(connection, "DELETE FROM main." + quote_identifier(copies[i].table)); !emptied)
      return failed(emptied.error());
    if (auto inserted = insert(copies[i].by_columns); !inserted) return failed(inserted.error());
  }
  if (auto checked = check_stored_paths(connection, planned); !checked) return failed(checked.error());
  if (auto cleared = run(connection, "DELETE FROM main.sqlite_sequence"); !cleared) return failed(cleared.error());
  if (auto counters = run(connection,
                          "INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq FROM restore.sqlite_sequence");
      !counters)
    return failed(counters.error());
  if (auto copied = files.get(); !copied) return failed(copied.error());
  crash_point("restore-screenshots-copied");

  if (auto saved = safety_result(); !saved) return std::unexpected(saved.error());
  // Complete before the journal is replaced: its name is what makes it a backup.
  if (plan.safety) {
    auto named = complete_backup(*plan.safety);
    if (!named) return std::unexpected(fmt::format("Could not back up the current data: {}", named.error()));
    outcome.safety = *named;
  }
  return outcome;
}

std::expected<RestoreOutcome, std::string> replace_in_one_transaction(sql::Pool& pool, sql::Connection& connection,
                                                                      const RestorePlan& plan,
                                                                      const std::vector<TableCopy>& copies,
                                                                      SoundRows& sound, const std::vector<FileCopy>& planned,
                                                                      std::future<Outcome>& files) {
  auto unchecked = JournalTransaction::unchecked();
  JournalTransaction& transaction = plan.journal ? *plan.journal : unchecked;
  auto copied = transaction.run(connection, [&]() -> std::expected<RestoreOutcome, std::string> {
    auto replaced = replace_tables(pool, connection, plan, copies, sound, planned, files);
    if (replaced) crash_point("restore-before-commit");
    return replaced;
  });
  // A full disk at the commit is told as what the trader can do about it.
  if (!copied && !transaction.refused()) return std::unexpected(data_write_error(plan, std::move(copied.error())));
  return copied;
}

// Phase 3: attach the scratch copy and read how each table is copied; then,
// while the screenshot files are copied and the copy's rows are checked,
// replace the live rows in one transaction that holds the journal's write
// lock from its start. Nothing returns before the file copy has stopped: the
// restored folder goes once the restore fails.
std::expected<RestoreOutcome, std::string> copy_into_live(const RestorePlan& plan, sql::Pool& pool,
                                                          const std::vector<FileCopy>& files) {
  std::atomic<bool> stop = false;
  auto copying = std::async(std::launch::async, [&] { return copy_restored_files(plan, files, stop); });
  struct StopOnReturn {
    std::atomic<bool>& stop;
    std::future<Outcome>& copying;
    ~StopOnReturn() {
      stop = true;
      if (copying.valid()) copying.wait();
    }
  } stop_on_return{stop, copying};
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // The copy's schema is the backup's: while it is attached, what it declares
  // (a generated column, say) may call only harmless functions.
  std::int64_t trusted_schema = 1;
  (void)(*connection)->query("PRAGMA trusted_schema", {}, [&](const sql::Row& row) { trusted_schema = row.integer(0); });
  if (auto distrusted = run(**connection, "PRAGMA trusted_schema = OFF"); !distrusted)
    return std::unexpected(distrusted.error());
  auto trust_again = [&] {
    return static_cast<bool>(run(**connection, fmt::format("PRAGMA trusted_schema = {}", trusted_schema)));
  };
  // Written out: the connection only attaches files it can check while preparing.
  if (auto attached = (*connection)->execute_script(
          fmt::format("ATTACH DATABASE {} AS restore", quote_string(path_text(plan.scratch))));
      !attached) {
    if (!trust_again()) connection->close();
    return std::unexpected(attached.error());
  }

  std::expected<RestoreOutcome, std::string> copied;
  // Most pages the deletes free are filled again at once by the restored
  // rows: zeroing each first, as this SQLite does by default, would write the
  // whole journal once more. Deleted cells inside pages kept are still zeroed.
  std::int64_t secure_delete = 1;
  (void)(*connection)->query("PRAGMA main.secure_delete", {}, [&](const sql::Row& row) { secure_delete = row.integer(0); });
  const bool fast_delete = static_cast<bool>(run(**connection, "PRAGMA main.secure_delete = FAST"));
  auto copies = plan_table_copies(**connection);
  SoundRows sound;
  if (copies)
    for (const auto& copy : *copies)
      sound.push_back(copy.scan ? std::async(std::launch::async, [&plan, &copy] { return rows_are_sound(plan.scratch, copy); })
                                : std::future<bool>());
  if (!copies)
    copied = std::unexpected(copies.error());
  else
    copied = replace_in_one_transaction(pool, **connection, plan, *copies, sound, files, copying);
  if (copied) crash_point("restore-after-commit");

  // A pooled connection must not keep the scratch file attached, nor this
  // restore's setting.
  const bool detached = static_cast<bool>(run(**connection, "DETACH DATABASE restore"));
  const bool reset = (!fast_delete || run(**connection, fmt::format("PRAGMA main.secure_delete = {}", secure_delete))) &&
                     trust_again();
  if (copied) copied->summary = summary_counts(**connection);
  if (!detached || !reset) connection->close();
  return copied;
}

}  // namespace

std::string restored_extension(std::string_view file_path) {
  const fs::path name = fs::path(file_path).filename();
  const std::string text = name.string();
  const auto dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return "png";
  std::string ext = text.substr(dot + 1);
  if (path_text(fs::path(ext)) != ext) return "png";
  return ext;
}

std::expected<RestoreOutcome, std::string> copy_backup_into_journal(const RestorePlan& plan, sql::Pool& pool) {
  if (auto ready = prepare_scratch(plan); !ready) return std::unexpected(ready.error());
  crash_point("restore-scratch-ready");
  auto files = point_rows_at_restored_files(plan);
  if (!files) return std::unexpected(files.error());
  return copy_into_live(plan, pool, *files);
}

}  // namespace fq

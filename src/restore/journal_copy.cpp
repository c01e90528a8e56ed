#include "restore/journal_copy.hpp"

#include <fmt/format.h>

#include "db/migrations.hpp"
#include "lib/screenshot_files.hpp"
#include "platform/sql/migrator.hpp"
#include "restore/backup_folders.hpp"
#include "restore/crash_point.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<void, std::string>;

struct ScreenshotRow {
  std::int64_t id;
  std::string file_path;
};

// Phase 1: the scratch copy at the current schema.
Outcome prepare_scratch(const RestorePlan& plan) {
  const fs::path database = plan.folder / "fernquill.db";
  std::int64_t version = 0;
  {
    auto backup = open_backup_database(database, true);
    if (!backup) return std::unexpected(backup.error());
    auto stored = backup_schema_version(**backup);
    if (!stored) return std::unexpected(stored.error());
    version = *stored;
  }
  if (version > newest_migration_version())
    return std::unexpected(std::string("This backup was made by a newer version of Fern Quill. Update the app first."));

  std::error_code ec;
  fs::remove(plan.scratch, ec);
  fs::copy_file(database, plan.scratch, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("Could not read the backup: {}", ec.message()));

  auto scratch = open_backup_database(plan.scratch, false);
  if (!scratch) return std::unexpected(scratch.error());
  // The scratch file is thrown away whatever happens: no need to sync it.
  (void)(*scratch)->execute_script("PRAGMA synchronous = OFF");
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
      if (auto kept = (*scratch)->execute(statement, values); !kept) return std::unexpected(kept.error());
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

// Phase 2: the backup's screenshots, copied as <id>.<ext> into the restored
// folder, with the scratch rows pointed at them.
Outcome copy_screenshots(const RestorePlan& plan) {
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
  if (rows.empty()) return {};

  if (auto begun = (*scratch)->execute_script("BEGIN"); !begun) return begun;
  std::optional<fs::path> root;
  for (const auto& row : rows) {
    auto clean = clean_screenshot_path(row.file_path);
    if (!clean) return std::unexpected(std::string("Invalid screenshot path in backup."));
    if (!root) {
      root = fs::canonical(plan.folder / "screenshots", ec);
      if (ec) return std::unexpected(ec.message());
    }
    const fs::path source = fs::canonical(plan.folder / "screenshots" / row.file_path, ec);
    if (ec) return std::unexpected(fmt::format("Could not read a backup screenshot: {}", ec.message()));
    if (!inside(*root, source)) return std::unexpected(std::string("Screenshot is outside the backup folder."));
    const std::string name = fmt::format("{}.{}", row.id, restored_extension(row.file_path));
    fs::copy_file(source, plan.restored / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(fmt::format("Could not copy a backup screenshot: {}", ec.message()));
    const sql::Value values[] = {plan.restored_name + "/" + name, row.id};
    if (auto updated = (*scratch)->execute("UPDATE screenshots SET file_path = $1 WHERE id = $2", values); !updated)
      return std::unexpected(updated.error());
  }
  return (*scratch)->execute_script("COMMIT");
}

Outcome run(sql::Connection& connection, const std::string& sql) {
  auto done = connection.execute(sql, {});
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<std::vector<std::string>, std::string> column_list(sql::Connection& connection, const std::string& sql) {
  std::vector<std::string> names;
  auto done = connection.query(sql, {}, [&](const sql::Row& row) { names.emplace_back(row.text(0)); });
  if (!done) return std::unexpected(done.error());
  return names;
}

// The live journal's database into the safety folder, then any screenshot
// file its rows name that the folder's copy lacks (one saved since the folder
// was prepared). Runs while the restore holds the write lock.
Outcome write_safety_copy(sql::Pool& pool, const RestorePlan& plan,
                          const std::vector<std::string>& live_files) {
  const fs::path& safety = *plan.safety;
  const fs::path partial = safety / "fernquill.db.partial";
  std::error_code ec;
  fs::remove(partial, ec);
  {
    auto reader = pool.acquire();
    if (!reader) return std::unexpected(reader.error());
    auto copied = (*reader)->execute_script(fmt::format("VACUUM INTO {}", quote_string(path_text(partial))));
    if (!copied) {
      fs::remove(partial, ec);
      return std::unexpected(fmt::format("Could not back up the current data: {}", copied.error()));
    }
  }
  crash_point("restore-safety-copied");
  fs::rename(partial, safety / "fernquill.db", ec);
  if (ec) return std::unexpected(fmt::format("Could not back up the current data: {}", ec.message()));
  for (const auto& file : live_files) {
    auto clean = clean_screenshot_path(file);
    if (!clean) continue;
    const fs::path target = safety / "screenshots" / *clean;
    const fs::path source = plan.live_screenshots / *clean;
    if (fs::exists(fs::symlink_status(target, ec)) || !fs::is_regular_file(fs::symlink_status(source, ec))) continue;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::copy_file(source, target, ec);
    if (ec) return std::unexpected(fmt::format("Could not copy screenshots: {}", ec.message()));
  }
  return {};
}

// Phase 3 inside the transaction: the safety copy, then every table's rows.
// All deletes come before all inserts: a delete's cascade fires at once even
// with deferred foreign keys, and would wipe children copied before it.
std::expected<std::vector<std::string>, std::string> replace_tables(sql::Pool& pool, sql::Connection& connection,
                                                                    const RestorePlan& plan) {
  std::vector<std::string> old_files;
  auto listed = connection.query("SELECT file_path FROM main.screenshots", {},
                                 [&](const sql::Row& row) { old_files.emplace_back(row.text(0)); });
  if (!listed) return std::unexpected(listed.error());
  if (plan.safety) {
    if (auto saved = write_safety_copy(pool, plan, old_files); !saved) return std::unexpected(saved.error());
  }
  if (auto deferred = run(connection, "PRAGMA defer_foreign_keys = ON"); !deferred) return std::unexpected(deferred.error());
  auto tables = column_list(connection, fmt::format(
      "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> {}",
      quote_string(sql::kMigrationLedgerTable)));
  if (!tables) return std::unexpected(tables.error());
  // The copy was brought to this schema: a table it lacks means the attached
  // file is not that copy, and replacing rows from it would empty the journal.
  auto missing = column_list(connection, fmt::format(
      "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name NOT IN (SELECT name FROM restore.sqlite_master WHERE type = 'table')"));
  if (!missing) return std::unexpected(missing.error());
  if (!missing->empty())
    return std::unexpected(fmt::format("Could not read the backup: it has no table {}", missing->front()));
  for (const auto& table : *tables)
    if (auto deleted = run(connection, "DELETE FROM main." + quote_identifier(table)); !deleted)
      return std::unexpected(deleted.error());
  for (const auto& table : *tables) {
    auto columns = column_list(connection, fmt::format(
        "SELECT m.name FROM pragma_table_info({0}, 'main') m JOIN pragma_table_info({0}, 'restore') r ON r.name = m.name",
        quote_string(table)));
    if (!columns) return std::unexpected(columns.error());
    if (columns->empty()) continue;
    auto main_columns = column_list(connection, fmt::format("SELECT name FROM pragma_table_info({}, 'main')", quote_string(table)));
    auto copy_columns = column_list(connection, fmt::format("SELECT name FROM pragma_table_info({}, 'restore')", quote_string(table)));
    if (!main_columns || !copy_columns) return std::unexpected(main_columns ? copy_columns.error() : main_columns.error());
    std::string names;
    for (const auto& column : *columns) names += (names.empty() ? "" : ", ") + quote_identifier(column);
    // The same columns in the same order: this form lets SQLite move whole
    // records and index entries instead of inserting row by row.
    const std::string sql =
        *main_columns == *copy_columns
            ? fmt::format("INSERT INTO main.{0} SELECT * FROM restore.{0}", quote_identifier(table))
            : fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM restore.{0}", quote_identifier(table), names);
    if (auto inserted = run(connection, sql); !inserted) return std::unexpected(inserted.error());
  }
  if (auto cleared = run(connection, "DELETE FROM main.sqlite_sequence"); !cleared) return std::unexpected(cleared.error());
  if (auto counters = run(connection,
                          "INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq FROM restore.sqlite_sequence");
      !counters)
    return std::unexpected(counters.error());
  return old_files;
}

// Phase 3: attach the scratch copy and replace the live rows in one
// transaction that holds the journal's write lock from its start.
std::expected<RestoreOutcome, std::string> copy_into_live(const RestorePlan& plan, sql::Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // Written out: the connection only attaches files it can check while preparing.
  if (auto attached = (*connection)->execute_script(
          fmt::format("ATTACH DATABASE {} AS restore", quote_string(path_text(plan.scratch))));
      !attached)
    return std::unexpected(attached.error());

  std::expected<std::vector<std::string>, std::string> copied;
  if (auto begun = run(**connection, "BEGIN IMMEDIATE"); !begun) {
    copied = std::unexpected(begun.error());
  } else {
    copied = replace_tables(pool, **connection, plan);
    if (copied) {
      crash_point("restore-before-commit");
      if (auto committed = run(**connection, "COMMIT"); !committed) copied = std::unexpected(committed.error());
    }
    if (!copied) (void)run(**connection, "ROLLBACK");
  }
  if (copied) crash_point("restore-after-commit");

  // A pooled connection must not keep the scratch file attached.
  const bool detached = static_cast<bool>(run(**connection, "DETACH DATABASE restore"));
  if (!copied) {
    if (!detached) connection->close();
    return std::unexpected(copied.error());
  }
  RestoreOutcome outcome{summary_counts(**connection), std::move(*copied)};
  if (!detached) connection->close();
  return outcome;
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
  if (auto copied = copy_screenshots(plan); !copied) return std::unexpected(copied.error());
  crash_point("restore-screenshots-copied");
  return copy_into_live(plan, pool);
}

}  // namespace fq

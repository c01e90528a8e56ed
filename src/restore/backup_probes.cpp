/*
 * Opens one database file at a time as untrusted and reads small facts from it: the highest
 * successful migration version, the row counts of three tables, and the newest version in the
 * journal's own migration list. stored_schema_version chains an existence check, a writable open
 * and the ledger query, and turns every failure along the way into no value. The quoting helpers
 * at the end build SQL literals by doubling the quote character.
 */
#include "restore/backup_probes.hpp"

#include <fmt/format.h>

#include "db/migrations.hpp"
#include "platform/sql/migrator.hpp"

namespace fq {

namespace fs = std::filesystem;

OrderedJson summary_json(const BackupSummary& summary) {
  OrderedJson out = OrderedJson::object();
  out["trades"] = summary.trades;
  out["screenshots"] = summary.screenshots;
  out["candles"] = summary.candles;
  return out;
}

std::expected<ConnectionHandle, std::string> open_backup_database(const fs::path& file, bool read_only,
                                                                  std::vector<fs::path> file_folders) {
  return sql::Connection::open({.file = file,
                                .create_if_missing = false,
                                .file_folders = std::move(file_folders),
                                .read_only = read_only,
                                .untrusted = true});
}

std::expected<ConnectionHandle, std::string> open_backup_file(const fs::path& file) {
  return sql::Connection::open({.file = file, .create_if_missing = false, .untrusted = true, .file_alone = true});
}

std::expected<ConnectionHandle, std::string> open_database_file(const fs::path& file,
                                                                std::vector<fs::path> file_folders) {
  return open_backup_database(file, false, std::move(file_folders));
}

std::expected<std::int64_t, std::string> backup_schema_version(sql::Connection& connection) {
  std::optional<std::int64_t> version;
  auto done = connection.query(
      fmt::format("SELECT MAX(version) FROM {} WHERE success = 1", sql::kMigrationLedgerTable), {},
      [&](const sql::Row& row) {
        // A ledger with no successful row makes MAX return NULL, so version stays empty and the
        // caller gets kNotABackup, just as when the query itself fails.
        if (row.type(0) != sql::ColumnType::Null) version = row.integer(0);
      });
  if (!done || !version) return std::unexpected(std::string(kNotABackup));
  return *version;
}

std::optional<std::int64_t> stored_schema_version(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  // Opened writable, since open_database_file passes read_only false, with the default file
  // folders.
  auto connection = open_database_file(file);
  if (!connection) return std::nullopt;
  auto version = backup_schema_version(**connection);
  if (!version) return std::nullopt;
  return *version;
}

std::int64_t count_rows(sql::Connection& connection, std::string_view table) {
  std::int64_t count = 0;
  auto done = connection.query(fmt::format("SELECT COUNT(*) FROM {}", table), {},
                               [&](const sql::Row& row) { count = row.integer(0); });
  // The count is kept only when the whole query succeeded; a failure is not passed on.
  return done ? count : 0;
}

BackupSummary summary_counts(sql::Connection& connection) {
  BackupSummary summary;
  summary.trades = count_rows(connection, "trades");
  summary.screenshots = count_rows(connection, "screenshots");
  summary.candles = count_rows(connection, "candles");
  return summary;
}

std::int64_t newest_migration_version() {
  std::int64_t newest = 0;
  // Starting at 0 makes an empty list answer 0, and taking the maximum means the order of the list
  // does not matter.
  for (const auto& migration : database_migrations()) newest = std::max(newest, migration.version);
  return newest;
}

namespace {
std::string quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    // Each quote inside is doubled: quote_string("it's") gives 'it''s', and quote_identifier of
    // a"b gives "a""b".
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}
}  // namespace

std::string quote_identifier(std::string_view name) { return quoted(name, '"'); }
std::string quote_string(std::string_view text) { return quoted(text, '\''); }

}  // namespace fq

#pragma once
// Small probes of one database file, shared by the backup list, the restore
// and the backup before a schema upgrade. Each opens a connection of its own,
// never one of the journal's pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/sql/connection.hpp"

namespace fq {

inline constexpr std::string_view kNotABackup = "This folder doesn't hold a Fern Quill backup.";

struct BackupSummary {
  std::int64_t trades = 0;
  std::int64_t screenshots = 0;
  std::int64_t candles = 0;
  bool operator==(const BackupSummary&) const = default;
};

// {"trades", "screenshots", "candles"} in that order.
OrderedJson summary_json(const BackupSummary& summary);

using ConnectionHandle = std::unique_ptr<sql::Connection>;

// An existing file only; read-only connections never write anything beside it.
// `file_folders` are where ATTACH and VACUUM INTO may reach (by default the
// file's own folder). Every file these probes open may come from outside, so
// nothing stored in it runs: no trigger, no view (sql::ConnectOptions::untrusted).
std::expected<ConnectionHandle, std::string> open_backup_database(
    const std::filesystem::path& file, bool read_only, std::vector<std::filesystem::path> file_folders = {});
// A backup's own "fernquill.db", read as the bytes a restore copies: any
// "-wal", "-shm" or "-journal" beside it is no part of the backup, so the list
// and the restore both leave it unread, and nothing is written beside it.
std::expected<ConnectionHandle, std::string> open_backup_file(const std::filesystem::path& file);
std::expected<ConnectionHandle, std::string> open_database_file(
    const std::filesystem::path& file, std::vector<std::filesystem::path> file_folders = {});

// The highest successful version of the migration ledger, else kNotABackup.
std::expected<std::int64_t, std::string> backup_schema_version(sql::Connection& connection);
// The same of a file; none when it is missing or unreadable or holds no ledger.
std::optional<std::int64_t> stored_schema_version(const std::filesystem::path& file);

// 0 when the query fails (a table the schema did not have yet).
std::int64_t count_rows(sql::Connection& connection, std::string_view table);
BackupSummary summary_counts(sql::Connection& connection);

// The highest version of the journal's migration list, 0 for none.
std::int64_t newest_migration_version();

// SQL quoting of a name as an identifier ("…") or as a string ('…').
std::string quote_identifier(std::string_view name);
std::string quote_string(std::string_view text);

}  // namespace fq

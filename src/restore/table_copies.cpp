#include "restore/table_copies.hpp"

#include <fmt/format.h>

#include "platform/sql/migrator.hpp"
#include "restore/backup_probes.hpp"
#include "restore/row_checks.hpp"

namespace fq {

namespace {

std::expected<std::vector<std::string>, std::string> column_list(sql::Connection& connection, const std::string& sql) {
  std::vector<std::string> names;
  auto done = connection.query(sql, {}, [&](const sql::Row& row) { names.emplace_back(row.text(0)); });
  if (!done) return std::unexpected(done.error());
  return names;
}

// SQLite copies whole records between two tables of one definition without
// looking inside them. That is sound only when the table's own b-tree is its
// only one (an index would be copied as it stands, not rebuilt) and when a
// scan finds no row of the copy that breaks the table's NOT NULL and CHECK
// constraints.
bool whole_records_are_sound(sql::Connection& connection, const std::string& table,
                             const std::vector<std::string>& columns) {
  const std::string name = quote_string(table);
  bool without_rowid = false;
  std::int64_t indexes = -1;  // stays when the table is not found
  std::string create_sql;
  auto described = connection.query(
      fmt::format("SELECT t.wr, (SELECT COUNT(*) FROM pragma_index_list({0}, 'main') WHERE origin <> 'pk' OR NOT t.wr),"
                  " (SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = {0})"
                  " FROM pragma_table_list({0}) t WHERE t.schema = 'main'",
                  name),
      {}, [&](const sql::Row& row) {
        without_rowid = row.integer(0) != 0;
        indexes = row.integer(1);
        create_sql = std::string(row.text(2));
      });
  if (!described || indexes != 0) return false;
  RowConstraints constraints;
  constraints.columns = columns;
  constraints.checks = check_clauses(create_sql);
  auto not_null = column_list(connection, fmt::format("SELECT name FROM pragma_table_info({}, 'main') WHERE \"notnull\"{}",
                                                      name, without_rowid ? " OR pk > 0" : ""));
  if (!not_null) return false;
  constraints.not_null = std::move(*not_null);
  bool broken = false;
  auto scanned = connection.query(violation_scan_sql("restore." + quote_identifier(table), constraints), {},
                                  [&](const sql::Row&) { broken = true; });
  return scanned && !broken;
}

}  // namespace

std::expected<std::vector<TableCopy>, std::string> plan_table_copies(sql::Connection& connection) {
  auto tables = column_list(connection, fmt::format(
      "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> {}",
      quote_string(sql::kMigrationLedgerTable)));
  if (!tables) return std::unexpected(tables.error());
  std::vector<TableCopy> copies;
  for (const auto& table : *tables) {
    const std::string name = quote_string(table);
    auto shared = column_list(connection, fmt::format(
        "SELECT m.name FROM pragma_table_info({0}, 'main') m JOIN pragma_table_info({0}, 'restore') r ON r.name = m.name",
        name));
    auto main_columns = column_list(connection, fmt::format("SELECT name FROM pragma_table_info({}, 'main')", name));
    auto copy_columns = column_list(connection, fmt::format("SELECT name FROM pragma_table_info({}, 'restore')", name));
    if (!shared || !main_columns || !copy_columns)
      return std::unexpected(!shared ? shared.error() : !main_columns ? main_columns.error() : copy_columns.error());
    TableCopy copy{table, std::nullopt};
    if (*main_columns == *copy_columns && whole_records_are_sound(connection, table, *main_columns)) {
      copy.insert = fmt::format("INSERT INTO main.{0} SELECT * FROM restore.{0}", quote_identifier(table));
    } else if (!shared->empty()) {
      std::string names;
      for (const auto& column : *shared) names += (names.empty() ? "" : ", ") + quote_identifier(column);
      copy.insert = fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM restore.{0}", quote_identifier(table), names);
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

}  // namespace fq

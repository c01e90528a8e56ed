/*
 * Plans, for each live table, the INSERT statements that refill it from the attached restore
 * schema. plan_table_copies reads both schemas through the live connection. Shared columns give
 * by_columns. A table with the same column names in the same order and no second b-tree also gets
 * a constraint scan and the whole-record form. rows_are_sound later runs that scan on a separate
 * connection to the copy file, and TableCopy::insert picks whole only when the scan found nothing.
 * A failed query while planning fails the whole plan, while a table whose description fails only
 * loses its whole form.
 */
#include "restore/table_copies.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "platform/sql/migrator.hpp"
#include "restore/backup_probes.hpp"
#include "restore/row_checks.hpp"

namespace fq {

namespace {

// Runs the query and collects the first column of each row as text. A failed query fails the whole
// list, so callers never see a partial one.
std::expected<std::vector<std::string>, std::string> column_list(sql::Connection& connection, const std::string& sql) {
  std::vector<std::string> names;
  auto done = connection.query(sql, {}, [&](const sql::Row& row) { names.emplace_back(row.text(0)); });
  if (!done) return std::unexpected(done.error());
  return names;
}

// SQLite copies whole records between two tables of one definition without
// looking inside them. That can be sound only when the table's own b-tree is
// its only one: an index would be copied as it stands, not rebuilt. Answers
// the scan for the rows that break the table's constraints, or none.
std::optional<std::string> violation_scan(sql::Connection& connection, const std::string& table,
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
  // The table gets no scan, and so never the whole-record form, when there is no row (indexes
  // stays -1), when the query fails, or when the table has any index.
  if (!described || indexes != 0) return std::nullopt;
  RowConstraints constraints;
  constraints.columns = columns;
  constraints.checks = check_clauses(create_sql);
  // A WITHOUT ROWID table refuses NULL in its primary-key columns even when they are not declared
  // NOT NULL, so those columns join the list.
  auto not_null = column_list(connection, fmt::format("SELECT name FROM pragma_table_info({}, 'main') WHERE \"notnull\"{}",
                                                      name, without_rowid ? " OR pk > 0" : ""));
  if (!not_null) return std::nullopt;
  constraints.not_null = std::move(*not_null);
  return violation_scan_sql(quote_identifier(table), constraints);
}

}  // namespace

std::expected<std::vector<TableCopy>, std::string> plan_table_copies(sql::Connection& connection) {
  auto tables = column_list(connection, fmt::format(
      "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> {}",
      quote_string(sql::kMigrationLedgerTable)));
  if (!tables) return std::unexpected(tables.error());
  auto referenced = column_list(connection,
                                "SELECT DISTINCT f.\"table\" FROM main.sqlite_master m, pragma_foreign_key_list(m.name, 'main') f"
                                " WHERE m.type = 'table'");
  if (!referenced) return std::unexpected(referenced.error());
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
    TableCopy copy{table, std::nullopt, std::nullopt, std::nullopt,
                   std::find(referenced->begin(), referenced->end(), table) != referenced->end()};
    const std::string target = quote_identifier(table);
    if (!shared->empty()) {
      std::string names;
      for (const auto& column : *shared) names += (names.empty() ? "" : ", ") + quote_identifier(column);
      copy.by_columns = fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM restore.{0}", target, names);
    }
    // Short-circuit: the scan is built only when both schemas list the same column names in the
    // same order, which SELECT * needs to line the values up. whole follows only when a scan
    // exists.
    if (*main_columns == *copy_columns && (copy.scan = violation_scan(connection, table, *main_columns)))
      copy.whole = fmt::format("INSERT INTO main.{0} SELECT * FROM restore.{0}", target);
    copies.push_back(std::move(copy));
  }
  return copies;
}

// No scan means no whole form, so false lets insert fall back to by_columns. Any row from the scan
// counts as unsound, and so does a query that fails, as a record that does not decode makes it.
bool rows_are_sound(const std::filesystem::path& copy, const TableCopy& table) {
  if (!table.scan) return false;
  auto connection = open_backup_database(copy, true);
  if (!connection) return false;
  bool broken = false;
  auto scanned = (*connection)->query(*table.scan, {}, [&](const sql::Row&) { broken = true; });
  return scanned && !broken;
}

}  // namespace fq

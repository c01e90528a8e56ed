#pragma once
// How a restore copies each table of the live journal from the attached
// scratch copy ("restore"): the columns both have, in the fastest form that
// still keeps every constraint of the journal.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/connection.hpp"

namespace fq {

struct TableCopy {
  std::string table;
  // Fills the table row by row with the columns both have; none when the
  // copy has none of them, so the table is only emptied.
  std::optional<std::string> by_columns;
  // Moves the copy's records as they are; only for a table whose own b-tree
  // is its only one, and sound only once `scan` found no row of the copy
  // that breaks the table's NOT NULL and CHECK constraints.
  std::optional<std::string> whole;
  std::optional<std::string> scan;  // run on a connection to the copy itself
  // Another table's foreign key names this one: emptying it again inside the
  // transaction would take their rows with it.
  bool referenced = false;

  const std::optional<std::string>& insert(bool sound) const { return whole && sound ? whole : by_columns; }
};

// Every live table but SQLite's own and the migration ledger, in schema order.
std::expected<std::vector<TableCopy>, std::string> plan_table_copies(sql::Connection& connection);

// Whether a table's scan of the copy found no broken row (and did not fail).
bool rows_are_sound(const std::filesystem::path& copy, const TableCopy& table);

}  // namespace fq

#pragma once
// How a restore copies each table of the live journal from the attached
// scratch copy ("restore"): the columns both have, in the fastest form that
// still keeps every constraint of the journal.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/connection.hpp"

namespace fq {

struct TableCopy {
  std::string table;
  // The INSERT that fills it; none when the copy has no column of it, so the
  // table is only emptied.
  std::optional<std::string> insert;
};

// Every live table but SQLite's own and the migration ledger, in schema order.
std::expected<std::vector<TableCopy>, std::string> plan_table_copies(sql::Connection& connection);

}  // namespace fq

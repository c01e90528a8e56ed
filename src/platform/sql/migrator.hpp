#pragma once
// Forward schema migrations and the ledger that records, in every database,
// which of them were applied and the SHA-384 digest of each script's bytes.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/connection.hpp"

namespace fq::sql {

// The one name of the ledger table, shared by the runner, the backup list and
// the restore.
inline constexpr std::string_view kMigrationLedgerTable = "migration_ledger";

enum class MigrationKind { Up };

struct Migration {
  std::int64_t version;
  std::string description;
  std::string sql;
  MigrationKind kind = MigrationKind::Up;
};

// SHA-384 of the exact bytes.
std::vector<std::uint8_t> sha384(std::string_view bytes);

// Creates the ledger when missing, refuses a database whose ledger names an
// unknown version, a changed script or a partial migration, and applies each
// pending migration in a transaction of its own, in list order.
std::expected<void, std::string> run_migrations(Connection& connection,
                                                std::span<const Migration> migrations);

}  // namespace fq::sql

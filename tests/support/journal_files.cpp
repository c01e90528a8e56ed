/*
 * Creates a journal database file at a chosen schema version by applying the first `version` real
 * migrations in order. It throws on failure and returns the open connection.
 */
#include "support/journal_files.hpp"

#include <span>
#include <stdexcept>

#include "db/migrations.hpp"
#include "platform/sql/migrator.hpp"
#include "support/sql_files.hpp"

namespace fq::testing {

std::unique_ptr<sql::Connection> make_journal_file(const std::filesystem::path& file, std::int64_t version) {
  std::filesystem::create_directories(file.parent_path());
  auto connection = open_file(file);
  const auto migrations = database_migrations();
  // first(version) takes migrations 1 to version, so version must be between 0 (no migrations) and
  // the number of migrations.
  auto done = sql::run_migrations(*connection, std::span(migrations).first(static_cast<std::size_t>(version)));
  if (!done) throw std::runtime_error(done.error());
  return connection;
}

}  // namespace fq::testing

/*
 * Brings a database's schema forward by running migration scripts and recording each one in a
 * ledger table. run_migrations creates the ledger, stops if any row is marked unsuccessful, loads
 * the applied versions with their checksums, refuses a ledger version that is not in the given
 * list, and compares each listed script's SHA-384 digest with the stored one. Each migration not
 * yet applied goes to apply, which runs the script and its ledger row inside one BEGIN/COMMIT,
 * then stores the measured time in a second statement.
 */
#include "platform/sql/migrator.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <fmt/format.h>
#include <map>
#include <optional>

namespace fq::sql {

std::vector<std::uint8_t> sha384(std::string_view bytes) {
  std::vector<std::uint8_t> digest(48);
  unsigned int size = 0;
  // The digest vector starts at 48 bytes, SHA-384's output size, and is then cut to the length
  // EVP_Digest reports.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha384(), nullptr);
  digest.resize(size);
  return digest;
}

namespace {

std::expected<void, std::string> apply(Connection& connection, const Migration& migration,
                                       const Blob& checksum) {
  const auto started = std::chrono::steady_clock::now();
  auto failed = [&](const std::string& error) -> std::expected<void, std::string> {
    // Rolls back only when a transaction is open, so a failed BEGIN has nothing to undo.
    if (connection.in_transaction()) (void)connection.execute_script("ROLLBACK");
    return std::unexpected(fmt::format("while executing migration {}: {}", migration.version, error));
  };
  if (auto begun = connection.execute_script("BEGIN"); !begun) return failed(begun.error());
  if (auto ran = connection.execute_script(migration.sql); !ran) return failed(ran.error());
  // The row is recorded with success TRUE and execution_time -1 inside the same transaction as the
  // script, so a script that fails leaves no ledger row.
  const Value row[] = {migration.version, migration.description, checksum};
  auto recorded = connection.execute(
      fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                  "VALUES ($1, $2, TRUE, $3, -1)",
                  kMigrationLedgerTable),
      row);
  if (!recorded) return failed(recorded.error());
  if (auto committed = connection.execute_script("COMMIT"); !committed)
    return failed(committed.error());

  // Time runs from before BEGIN to after COMMIT. It is written in a separate statement outside the
  // transaction, so if that write fails the migration stays applied with -1 and an error is
  // returned without any rollback.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  const Value timing[] = {static_cast<std::int64_t>(elapsed), migration.version};
  auto timed = connection.execute(
      fmt::format("UPDATE {} SET execution_time = $1 WHERE version = $2", kMigrationLedgerTable),
      timing);
  if (!timed) return std::unexpected(timed.error());
  return {};
}

}  // namespace

std::expected<void, std::string> run_migrations(Connection& connection,
                                                std::span<const Migration> migrations) {
  auto created = connection.execute_script(fmt::format(
      "CREATE TABLE IF NOT EXISTS {} (\n"
      "    version BIGINT PRIMARY KEY,\n"
      "    description TEXT NOT NULL,\n"
      "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "    success BOOLEAN NOT NULL,\n"
      "    checksum BLOB NOT NULL,\n"
      "    execution_time BIGINT NOT NULL\n"
      ");",
      kMigrationLedgerTable));
  if (!created) return std::unexpected(created.error());

  // LIMIT 1 with ORDER BY version makes the callback see only the lowest unfinished version.
  std::optional<std::int64_t> partial;
  auto dirty = connection.query(
      fmt::format("SELECT version FROM {} WHERE success = false ORDER BY version LIMIT 1",
                  kMigrationLedgerTable),
      {}, [&](const Row& row) { partial = row.integer(0); });
  if (!dirty) return std::unexpected(dirty.error());
  if (partial)
    return std::unexpected(fmt::format(
        "migration {} is partially applied; fix and remove row from `{}` table", *partial,
        kMigrationLedgerTable));

  std::map<std::int64_t, Blob> applied;
  auto listed = connection.query(
      fmt::format("SELECT version, checksum FROM {} ORDER BY version", kMigrationLedgerTable), {},
      [&](const Row& row) {
        auto bytes = row.blob(1);
        applied.emplace(row.integer(0), Blob(bytes.begin(), bytes.end()));
      });
  if (!listed) return std::unexpected(listed.error());

  // Every applied version must still be in the list; a ledger version the list no longer has stops
  // the run before anything is applied.
  std::map<std::int64_t, const Migration*> known;
  for (const auto& migration : migrations) known.emplace(migration.version, &migration);
  for (const auto& [version, checksum] : applied)
    if (!known.contains(version))
      return std::unexpected(fmt::format(
          "migration {} was previously applied but is missing in the resolved migrations", version));

  // Migrations are applied in list order, not sorted by version, and the first failure stops the
  // run, leaving the later ones pending.
  for (const auto& migration : migrations) {
    const Blob checksum = sha384(migration.sql);
    if (auto it = applied.find(migration.version); it != applied.end()) {
      // A stored digest that differs from the current script's bytes means the script was edited
      // after it ran, and the run stops.
      if (it->second != checksum)
        return std::unexpected(fmt::format(
            "migration {} was previously applied but has been modified", migration.version));
      continue;
    }
    if (auto done = apply(connection, migration, checksum); !done) return done;
  }
  return {};
}

}  // namespace fq::sql

#pragma once
// `db_transaction`: a batch of statements in one transaction on the journal's
// pool, answering one insert id per statement.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "db/statement.hpp"
#include "platform/command.hpp"
#include "platform/sql/pool.hpp"
#include "platform/sql/registry.hpp"

namespace fq {

inline constexpr std::string_view kDatabaseNotOpen = "The database is not open yet.";

// Binds one value of statement `index`; `ids` are the insert ids so far. A
// text is bound as a view into the call's JSON text.
std::expected<sql::ValueRef, std::string> batch_value(simdjson::dom::element value, std::size_t index,
                                                      std::span<const std::int64_t> ids);

// Checks run inside a batch's own transaction, before its first statement and
// after its last, so that what they see is what the batch writes on. The
// batch takes the write lock as it begins.
class BatchGuard {
 public:
  virtual ~BatchGuard() = default;
  virtual std::expected<void, std::string> before(sql::Session& session) = 0;
  virtual std::expected<void, std::string> after(sql::Session& session) = 0;
  // The batch was rolled back after `before` passed.
  virtual void rolled_back() {}
};

// Runs the batch on a connection of `pool`, handed to the connection's thread
// as one piece of work; any failure rolls it all back.
std::expected<std::vector<std::int64_t>, std::string> run_batch(sql::Pool& pool,
                                                               std::span<const Statement> batch,
                                                               BatchGuard& guard);

// Looks up the journal's pool under the registry's read lock, held to the end.
// A page's batch goes through `JournalGuard` (journal_ids.hpp).
std::expected<std::vector<std::int64_t>, std::string> run_journal_batch(
    const sql::DatabaseRegistry* registry, std::span<const Statement> batch, BatchGuard& guard);

CommandResult db_transaction(const CommandCall& call, Services& services);

}  // namespace fq

#pragma once
// `db_transaction`: a batch of statements in one transaction on the journal's
// pool, answering one insert id per statement.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "db/journal_transaction.hpp"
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
// after its last, so that what they see is what the batch writes on.
class BatchGuard {
 public:
  virtual ~BatchGuard() = default;
  virtual std::expected<void, std::string> before(sql::Session& session) = 0;
  virtual std::expected<void, std::string> after(sql::Session& session) = 0;
};

// Runs the batch on a connection of `pool` as `transaction`, handed to the
// connection's thread as one piece of work; any failure rolls it all back.
// `guard` (candle work) runs inside it; `last` runs after the last statement
// and the guard, still inside the transaction.
using BatchStep = std::function<std::expected<void, std::string>()>;
std::expected<std::vector<std::int64_t>, std::string> run_batch(sql::Pool& pool, std::span<const Statement> batch,
                                                               JournalTransaction& transaction,
                                                               BatchGuard* guard = nullptr,
                                                               const BatchStep& last = {});

// Looks up the journal's pool under the registry's read lock, held to the end.
std::expected<std::vector<std::int64_t>, std::string> run_journal_batch(
    const sql::DatabaseRegistry* registry, std::span<const Statement> batch, JournalTransaction& transaction,
    BatchGuard* guard = nullptr, const BatchStep& last = {});

CommandResult db_transaction(const CommandCall& call, Services& services);

}  // namespace fq

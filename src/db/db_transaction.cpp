#include "db/db_transaction.hpp"

#include <fmt/format.h>

#include "db/migrations.hpp"
#include "platform/services.hpp"

namespace fq {

std::expected<sql::Value, std::string> batch_value(const Json& value, std::size_t index,
                                                   const std::vector<std::int64_t>& ids) {
  switch (value.type()) {
    case Json::value_t::null: return nullptr;
    case Json::value_t::boolean: return std::int64_t{value.get<bool>() ? 1 : 0};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>();
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::object: {
      auto reference = value.find("insertIdOf");
      if (reference == value.end()) break;
      // Whole numbers only, as written: 1.0 and 1e0 are refused.
      const bool whole = reference->is_number_unsigned() ||
                         (reference->is_number_integer() && reference->get<std::int64_t>() >= 0);
      if (!whole) break;
      const auto target = reference->get<std::uint64_t>();
      if (target >= index) return std::unexpected(fmt::format("insertIdOf({}) refers to a later statement", target));
      return ids[target];
    }
    default: break;
  }
  return std::unexpected("unsupported value");
}

std::expected<std::vector<std::int64_t>, std::string> run_batch(sql::Pool& pool,
                                                               const std::vector<Statement>& batch) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto transaction = sql::Transaction::begin(std::move(*connection));
  if (!transaction) return std::unexpected(transaction.error());
  std::vector<std::int64_t> ids;
  ids.reserve(batch.size());
  std::vector<sql::Value> values;
  for (std::size_t index = 0; index < batch.size(); ++index) {
    const auto& statement = batch[index];
    values.clear();
    for (const auto& value : statement.values) {
      auto bound = batch_value(value, index, ids);
      if (!bound) return std::unexpected(bound.error());  // dropping the transaction rolls back
      values.push_back(std::move(*bound));
    }
    auto result = transaction->connection().execute(statement.sql, values);
    if (!result) return std::unexpected(result.error());
    ids.push_back(result->last_insert_id);
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return ids;
}

std::expected<std::vector<std::int64_t>, std::string> run_journal_batch(
    const sql::DatabaseRegistry* registry, const std::vector<Statement>& batch) {
  if (registry == nullptr) return std::unexpected(std::string(kDatabaseNotOpen));
  auto reader = registry->read();
  auto pool = reader.find(kJournalDb);
  if (!pool) return std::unexpected(std::string(kDatabaseNotOpen));
  return run_batch(*pool, batch);
}

CommandResult db_transaction(const CommandCall& call, Services& services) {
  const auto batch = read_statements(call.name, call.args, call.body);
  auto ids = run_journal_batch(services.state().try_get<sql::DatabaseRegistry>(), batch);
  if (!ids) return fail(ids.error());
  return ok(OrderedJson(*ids));
}

}  // namespace fq

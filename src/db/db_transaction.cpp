#include "db/db_transaction.hpp"

#include <fmt/format.h>

#include "db/migrations.hpp"
#include "platform/services.hpp"

namespace fq {

std::expected<sql::ValueRef, std::string> batch_value(const Json& value, std::size_t index,
                                                      std::span<const std::int64_t> ids) {
  switch (value.type()) {
    case Json::value_t::null: return nullptr;
    case Json::value_t::boolean: return std::int64_t{value.get<bool>() ? 1 : 0};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>();
    case Json::value_t::string: return std::string_view(value.get_ref<const std::string&>());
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
                                                               std::span<const Statement> batch) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  using Ids = std::expected<std::vector<std::int64_t>, std::string>;
  return (*connection)->run([&](sql::Session& session) -> Ids {
    if (auto begun = session.execute_script("BEGIN"); !begun) return std::unexpected(begun.error());
    auto roll_back = [&](std::string error) -> Ids {
      if (session.in_transaction()) (void)session.execute_script("ROLLBACK");
      return std::unexpected(std::move(error));
    };
    std::vector<std::int64_t> ids;
    ids.reserve(batch.size());
    std::vector<sql::ValueRef> values;
    for (std::size_t index = 0; index < batch.size(); ++index) {
      const auto& statement = batch[index];
      values.clear();
      for (const auto& value : statement.values) {
        auto bound = batch_value(value, index, ids);
        if (!bound) return roll_back(std::move(bound.error()));
        values.push_back(*bound);
      }
      auto result = session.execute_in_batch(statement.sql, values);
      if (!result) return roll_back(std::move(result.error()));
      ids.push_back(result->last_insert_id);
    }
    if (auto committed = session.execute_script("COMMIT"); !committed)
      return roll_back(std::move(committed.error()));
    return ids;
  });
}

std::expected<std::vector<std::int64_t>, std::string> run_journal_batch(
    const sql::DatabaseRegistry* registry, std::span<const Statement> batch) {
  if (registry == nullptr) return std::unexpected(std::string(kDatabaseNotOpen));
  auto reader = registry->read();
  auto pool = reader.find(kJournalDb);
  if (!pool) return std::unexpected(std::string(kDatabaseNotOpen));
  return run_batch(*pool, batch);
}

CommandResult db_transaction(const CommandCall& call, Services& services) {
  const auto batch = read_statements(call.name, call.args, call.repeated_keys);
  auto ids = run_journal_batch(services.state().try_get<sql::DatabaseRegistry>(), batch);
  if (!ids) return fail(ids.error());
  return ok(OrderedJson(*ids));
}

}  // namespace fq

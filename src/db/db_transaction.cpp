/*
 * Runs a JSON batch of SQL statements in one journal transaction. db_transaction parses the call's
 * text, reads the statements and any replacesJournal flag, and hands a batch carrying a candle
 * lease to candle_batch. Every other batch goes through run_journal_batch, which finds the
 * journal's pool under the registry's read lock, and then run_batch, which binds each statement's
 * values with batch_value on one connection inside transaction.run. Insert ids collect in
 * statement order, so a later statement can bind an earlier one's id through insertIdOf. An erase
 * also notes the screenshot files inside the transaction, then removes them or forgets the note
 * depending on whether it committed.
 */
#include "db/db_transaction.hpp"

#include <fmt/format.h>

#include "db/candle_batch.hpp"
#include "db/journal_ids.hpp"
#include "db/migrations.hpp"
#include "restore/crash_point.hpp"
#include "restore/erased_screenshots.hpp"
#include "platform/services.hpp"

namespace fq {

std::expected<sql::ValueRef, std::string> batch_value(simdjson::dom::element value, std::size_t index,
                                                      std::span<const std::int64_t> ids) {
  using Type = simdjson::dom::element_type;
  // Booleans bind as 1 or 0, every JSON number (integers too) as a double, a string as a view into
  // the parsed text, and null as SQL null.
  switch (value.type()) {
    case Type::NULL_VALUE: return nullptr;
    case Type::BOOL: return std::int64_t{value.get_bool().value_unsafe() ? 1 : 0};
    case Type::INT64: return static_cast<double>(value.get_int64().value_unsafe());
    case Type::UINT64: return static_cast<double>(value.get_uint64().value_unsafe());
    case Type::DOUBLE: return value.get_double().value_unsafe();
    case Type::STRING: return value.get_string().value_unsafe();
    case Type::OBJECT: {
      // An object binds only as {insertIdOf: n}, meaning the insert id of statement n in this
      // batch.
      const auto reference = last_member(simdjson::dom::object(value), "insertIdOf");
      if (!reference) break;
      // Whole numbers only, as written: 1.0 and 1e0 are refused.
      std::uint64_t target = 0;
      if (reference->type() == Type::UINT64) target = reference->get_uint64().value_unsafe();
      else if (reference->type() == Type::INT64 && reference->get_int64().value_unsafe() >= 0)
        target = static_cast<std::uint64_t>(reference->get_int64().value_unsafe());
      else break;
      // In statement 2, insertIdOf 0 or 1 reads ids[0] or ids[1], while insertIdOf 2 is refused.
      // Since ids holds exactly one entry per earlier statement, this check also keeps the index
      // in range.
      if (target >= index) return std::unexpected(fmt::format("insertIdOf({}) refers to a later statement", target));
      return ids[target];
    }
    // Arrays, and objects without a non-negative whole insertIdOf, fall through to "unsupported
    // value".
    case Type::ARRAY: break;
  }
  return std::unexpected("unsupported value");
}

std::expected<std::vector<std::int64_t>, std::string> run_batch(sql::Pool& pool, std::span<const Statement> batch,
                                                               JournalTransaction& transaction, BatchGuard* guard,
                                                               const BatchStep& last) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  using Ids = std::expected<std::vector<std::int64_t>, std::string>;
  return (*connection)->run([&](sql::Session& session) -> Ids {
    return transaction.run(session, [&]() -> Ids {
      // The guard's before check runs ahead of the first statement, then the statements, then the
      // guard's after check, then `last`. An error at any point is returned, ending the batch
      // before any later step runs.
      if (guard) {
        if (auto passed = guard->before(session); !passed) return std::unexpected(std::move(passed.error()));
      }
      std::vector<std::int64_t> ids;
      ids.reserve(batch.size());
      std::vector<sql::ValueRef> values;
      for (std::size_t index = 0; index < batch.size(); ++index) {
        const auto& statement = batch[index];
        // `values` is reused across statements and cleared each time, so a statement without
        // values binds none.
        values.clear();
        if (statement.values) {
          for (auto value : *statement.values) {
            auto bound = batch_value(value, index, ids);
            if (!bound) return std::unexpected(std::move(bound.error()));
            values.push_back(*bound);
          }
        }
        auto result = session.execute_in_batch(statement.sql, values);
        if (!result) return std::unexpected(std::move(result.error()));
        // An id is pushed for every statement, inserts or not, so ids[n] always belongs to
        // statement n.
        ids.push_back(result->last_insert_id);
      }
      if (guard) {
        if (auto passed = guard->after(session); !passed) return std::unexpected(std::move(passed.error()));
      }
      if (last) {
        if (auto passed = last(); !passed) return std::unexpected(std::move(passed.error()));
      }
      return ids;
    });
  });
}

std::expected<std::vector<std::int64_t>, std::string> run_journal_batch(const sql::DatabaseRegistry* registry,
                                                                       std::span<const Statement> batch,
                                                                       JournalTransaction& transaction,
                                                                       BatchGuard* guard, const BatchStep& last) {
  if (registry == nullptr) return std::unexpected(std::string(kDatabaseNotOpen));
  // `reader` holds the read lock until run_batch returns, so the pool found here cannot be swapped
  // out mid-batch.
  auto reader = registry->read();
  auto pool = reader.find(kJournalDb);
  if (!pool) return std::unexpected(std::string(kDatabaseNotOpen));
  return run_batch(*pool, batch, transaction, guard, last);
}

namespace {

// `replacesJournal`: "reset" or "erase", the batch makes the journal another.
std::optional<JournalChange> replaces_journal(std::string_view command, simdjson::dom::element args) {
  // Args that are not an object, or a flag that is absent or null, mean the batch replaces
  // nothing.
  if (!args.is_object()) return std::nullopt;
  const auto flag = last_member(simdjson::dom::object(args), "replacesJournal");
  if (!flag || flag->is_null()) return std::nullopt;
  auto refuse = [&] {
    return ArgError(invalid_args_error("replacesJournal", command, type_mismatch(to_json(*flag), "\"reset\" or \"erase\"")));
  };
  // A bad flag throws ArgError instead of returning a failure.
  if (!flag->is_string()) throw refuse();
  const auto change = journal_change(flag->get_string().value_unsafe());
  // A restore replaces the journal only through restore_backup.
  if (!change || *change == JournalChange::Restore) throw refuse();
  return change;
}

// An erase takes the screenshot files of the journal it replaces with it.
CommandResult erase_batch(Services& services, const sql::DatabaseRegistry* registry, std::span<const Statement> batch,
                          JournalTransaction& transaction) {
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  std::optional<ErasedScreenshots> erased;
  // Notes the screenshots as the last step inside the transaction, so the note exists before any
  // commit.
  auto ids = run_journal_batch(registry, batch, transaction, nullptr, [&]() -> std::expected<void, std::string> {
    auto noted = note_erased_screenshots(*data_dir);
    if (!noted) return std::unexpected(noted.error());
    erased = std::move(*noted);
    crash_point("erase-noted");
    return {};
  });
  // `erased` is set only when the note step ran. After a commit the files are removed; after a
  // failure the note is forgotten and the files stay.
  if (erased) {
    if (ids) {
      crash_point("erase-committed");
      remove_erased_screenshots(*erased);
    } else {
      forget_erased_screenshots(*erased);
    }
  }
  // Refusal is checked before the batch's own error, so a refused transaction answers
  // journal_replaced rather than the statement's failure text.
  if (transaction.refused()) return std::unexpected(journal_replaced(services));
  if (!ids) return fail(ids.error());
  OrderedJson answer = OrderedJson::object();
  answer["ids"] = *ids;
  answer["journal"] = transaction.made();
  return answer;
}

}  // namespace

CommandResult db_transaction(const CommandCall& call, Services& services) {
  // The host leaves the text to this body (reads_json_text); a caller
  // without a host may hand the arguments over as a value.
  std::string written;
  std::string_view text = call.body;
  // With an empty body or a raw_body call, the arguments are re-dumped into `written`. It lives to
  // the end of the call because bound strings are views into `text`.
  if (text.empty() || call.raw_body) text = written = call.args.dump();
  auto parsed = JsonText::read(text);
  if (!parsed) return fail(command_arguments_error(parsed.error()));
  const auto batch = read_statements(call.name, parsed->root());
  // The flag is read before the lease check so that a batch carrying both is refused.
  const auto replaces = replaces_journal(call.name, parsed->root());
  const auto* registry = services.state().try_get<sql::DatabaseRegistry>();
  // Candle work presents its lease and runs under the candle guard.
  if (auto lease = candle_lease_of(call.name, parsed->root())) {
    if (replaces) return fail("A batch that replaces the journal does no candle work.");
    return candle_batch(services, *lease, registry, batch, page_journal(call));
  }
  JournalTransaction transaction(services, page_journal(call), replaces);
  // Only an erase takes its own path; a reset runs as a plain batch.
  if (replaces == JournalChange::Erase) return erase_batch(services, registry, batch, transaction);
  auto ids = run_journal_batch(registry, batch, transaction);
  if (transaction.refused()) return std::unexpected(journal_replaced(services));
  if (!ids) return fail(ids.error());
  // A plain batch answers a bare array of ids; a replacing batch answers {ids, journal}.
  if (!replaces) return ok(OrderedJson(*ids));
  // The page that made the new journal goes on in it under its id.
  OrderedJson answer = OrderedJson::object();
  answer["ids"] = *ids;
  answer["journal"] = transaction.made();
  return answer;
}

}  // namespace fq

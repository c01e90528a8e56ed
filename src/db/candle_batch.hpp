#pragma once
// The journal's side of candle work: what the checks of a candle job read,
// made inside its own transactions, and the batch of a job that presents its
// lease (db_transaction with `candleJob`).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/statement.hpp"
#include "db/candle_jobs.hpp"
#include "platform/command.hpp"
#include "platform/sql/connection.hpp"
#include "platform/sql/registry.hpp"

namespace fq {

// The zone the stored candles are timed on: the setting `broker_timezone`
// when it is one of the six broker zones, else "us-dst".
std::expected<std::string, std::string> stored_broker_zone(sql::Session& session);
bool is_broker_zone(std::string_view zone);

// Every stored series with its count and the sum, first and last of its
// times: what a zone change re-times, as one text to compare.
std::expected<std::string, std::string> candle_summary(sql::Session& session);

// The answer to a refused candle job: {code, message} and, when another job
// runs, `running` ("import" or "convert") and, once that job has stopped
// renewing its lease, `lapsesInMs` (how long until candle work can start).
OrderedJson candle_refusal(CandleRefusal refusal, std::optional<CandleJobRunning> running = std::nullopt);

// The stretch of one series an import's batch writes (`candleSeries`): the
// batch counts how many candles in it were not stored before.
struct CandleSeries {
  std::string symbol;
  std::string timeframe;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

struct CandleCommit {
  std::string_view lease;
  std::optional<CandleSeries> series;
};

// The lease a batch presents as `candleJob` (a text), if any, with its `candleSeries`.
std::optional<CandleCommit> candle_lease_of(std::string_view command, simdjson::dom::element args);

// Runs the batch of the job holding the commit's lease: refused unless that
// lease is held, and, inside the batch's transaction, unless the journal's
// zone is the job's and, for a zone change, its candles are as the job left
// them. `page` is the journal the page made the batch for (journal_ids.hpp).
// Answers the insert ids, or, for a batch with `candleSeries`, {added, ids}:
// `added` counted inside the same transaction.
CommandResult candle_batch(Services& services, const CandleCommit& commit, const sql::DatabaseRegistry* registry,
                           std::span<const Statement> batch, std::string_view page);

}  // namespace fq

/*
 * Runs journal write batches on behalf of a leased candle job and reports refusals as coded
 * answers. candle_lease_of reads the lease id and optional series from the command arguments.
 * candle_batch takes the journal's turn, enters the lease in the shared CandleJobs state, runs the
 * batch with a CandleGuard, then leaves the lease with the candle summary the batch left. The
 * guard refuses when the broker zone, or for conversions the candle summary, no longer matches the
 * lease. Its two hooks also count a series' stored candles so the answer can report how many were
 * added.
 */
#include "db/candle_batch.hpp"

#include <array>
#include <fmt/format.h>

#include "db/db_transaction.hpp"
#include "db/journal_ids.hpp"
#include "db/journal_transaction.hpp"
#include "db/candle_jobs.hpp"
#include "platform/services.hpp"

namespace fq {

namespace {

// is_broker_zone accepts only these names; kDefaultZone is used when the setting is missing or not
// among them.
constexpr std::array<std::string_view, 6> kBrokerZones = {"us-dst", "eu-dst", "utc+0", "utc+1", "utc+2", "utc+3"};
constexpr std::string_view kDefaultZone = "us-dst";

std::string_view refusal_code(CandleRefusal refusal) {
  switch (refusal) {
    case CandleRefusal::Busy: return "candleJobBusy";
    case CandleRefusal::Lost: return "candleJobLost";
    case CandleRefusal::ZoneChanged: return "candleZoneChanged";
    case CandleRefusal::CandlesChanged: return "candlesChanged";
  }
  // Reached only for a value outside the enumeration.
  return "candleJobLost";
}

std::string_view refusal_message(CandleRefusal refusal) {
  switch (refusal) {
    case CandleRefusal::Busy: return "Other candle work is running.";
    case CandleRefusal::Lost: return "This candle work no longer holds the candles (it lapsed or ended).";
    case CandleRefusal::ZoneChanged: return "The broker zone changed since this candle work read it.";
    case CandleRefusal::CandlesChanged: return "The stored candles changed since this zone change read them.";
  }
  return "";
}

constexpr std::string_view kCountSeries =
    "SELECT COUNT(*) FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts BETWEEN $3 AND $4";

// The stored candles of the stretch: by the primary key, so no more than the
// stretch is read.
std::expected<std::int64_t, std::string> count_stored(sql::Session& session, const CandleSeries& series) {
  // The bind order follows $1 to $4 in kCountSeries.
  const sql::ValueRef values[] = {std::string_view(series.symbol), std::string_view(series.timeframe), series.from,
                                  series.to};
  std::int64_t count = 0;
  auto read = session.query(kCountSeries, values, [&](const sql::Row& row) { count = row.integer(0); });
  if (!read) return std::unexpected(read.error());
  return count;
}

class CandleGuard final : public BatchGuard {
 public:
  CandleGuard(CandleLease lease, std::optional<CandleSeries> series)
      : lease_(std::move(lease)), series_(std::move(series)) {}

  std::expected<void, std::string> before(sql::Session& session) override {
    auto zone = stored_broker_zone(session);
    if (!zone) return std::unexpected(zone.error());
    // A zone that differs from the one the lease recorded refuses with a code the caller can tell
    // apart from a database error.
    if (*zone != lease_.zone) return refuse(CandleRefusal::ZoneChanged);
    if (series_) {
      auto stored = count_stored(session, *series_);
      if (!stored) return std::unexpected(stored.error());
      stored_before_ = *stored;
    }
    // Only Convert jobs compare the whole candle summary; other kinds check just the zone.
    if (lease_.kind != CandleJobKind::Convert) return {};
    auto candles = candle_summary(session);
    if (!candles) return std::unexpected(candles.error());
    if (*candles != lease_.candles) return refuse(CandleRefusal::CandlesChanged);
    return {};
  }

  std::expected<void, std::string> after(sql::Session& session) override {
    if (series_) {
      // What the batch's own upserts added, whatever another page stored before it.
      auto stored = count_stored(session, *series_);
      if (!stored) return std::unexpected(stored.error());
      // Example: 40 candles in the stretch before and 55 after gives added 15.
      added_ = *stored - stored_before_;
    }
    if (lease_.kind != CandleJobKind::Convert) return {};
    auto candles = candle_summary(session);
    if (!candles) return std::unexpected(candles.error());
    // Kept so candle_batch can hand it to CandleJobs::leave as the summary the job left.
    left_ = std::move(*candles);
    return {};
  }

  std::optional<CandleRefusal> refused() const { return refused_; }
  std::optional<std::string> left() const { return left_; }
  std::int64_t added() const { return added_; }

 private:
  std::expected<void, std::string> refuse(CandleRefusal refusal) {
    // Recorded so candle_batch can answer with the refusal's code, since the returned error
    // carries only the message.
    refused_ = refusal;
    return std::unexpected(std::string(refusal_message(refusal)));
  }

  CandleLease lease_;
  std::optional<CandleSeries> series_;
  std::int64_t stored_before_ = 0;
  std::int64_t added_ = 0;
  std::optional<CandleRefusal> refused_;
  std::optional<std::string> left_;
};

}  // namespace

bool is_broker_zone(std::string_view zone) {
  for (auto known : kBrokerZones)
    if (zone == known) return true;
  return false;
}

std::expected<std::string, std::string> stored_broker_zone(sql::Session& session) {
  std::string zone(kDefaultZone);
  auto read = session.query("SELECT value FROM settings WHERE key = 'broker_timezone'", {}, [&](const sql::Row& row) {
    // A missing row, a non-text value or an unknown zone all leave the default.
    if (row.type(0) == sql::ColumnType::Text && is_broker_zone(row.text(0))) zone = row.text(0);
  });
  if (!read) return std::unexpected(read.error());
  return zone;
}

std::expected<std::string, std::string> candle_summary(sql::Session& session) {
  std::string summary;
  auto read = session.query(
      "SELECT symbol, timeframe, COUNT(*), SUM(ts), MIN(ts), MAX(ts) FROM candles GROUP BY symbol, timeframe "
      "ORDER BY symbol, timeframe",
      {}, [&](const sql::Row& row) {
        // Symbol and timeframe are quoted by length, so no text can pass for another row.
        const auto symbol = row.text(0);
        const auto timeframe = row.text(1);
        // For symbol EURUSD and timeframe H1 a line starts "6:EURUSD2:H1 ", followed by the count,
        // sum, min and max of ts. Rows are ordered, so equal candle tables always give equal text.
        summary += fmt::format("{}:{}{}:{} {} {} {} {}\n", symbol.size(), symbol, timeframe.size(), timeframe,
                               row.integer(2), row.integer(3), row.integer(4), row.integer(5));
      });
  if (!read) return std::unexpected(read.error());
  return summary;
}

OrderedJson candle_refusal(CandleRefusal refusal, std::optional<CandleJobRunning> running) {
  OrderedJson answer = OrderedJson::object();
  answer["code"] = std::string(refusal_code(refusal));
  // When the running job has a lapse time, the refusal's message is replaced by one saying work
  // can start once the hold lapses, and the wait is reported in milliseconds.
  if (running && running->lapses_in) {
    answer["lapsesInMs"] = running->lapses_in->count();
    answer["message"] = "Other candle work stopped before it finished; candle work can start once its hold lapses.";
  } else {
    answer["message"] = std::string(refusal_message(refusal));
  }
  if (running) answer["running"] = std::string(candle_job_kind_name(running->kind));
  return answer;
}

namespace {

CandleSeries candle_series_of(std::string_view command, simdjson::dom::element value) {
  auto refuse = [&](std::string reason) { return ArgError(invalid_args_error("candleSeries", command, reason)); };
  // Each fault is reported as invalid args on candleSeries in the reader's wording, such as
  // "missing field `from`".
  if (!value.is_object()) throw refuse(type_mismatch(to_json(value), "a map"));
  const simdjson::dom::object object(value);
  auto field = [&](std::string_view key) {
    auto member = last_member(object, key);
    if (!member) throw refuse(fmt::format("missing field `{}`", key));
    return *member;
  };
  auto text = [&](std::string_view key) {
    const auto member = field(key);
    if (!member.is_string()) throw refuse(type_mismatch(to_json(member), "a string"));
    return std::string(member.get_string().value_unsafe());
  };
  auto time = [&](std::string_view key) {
    const auto member = field(key);
    if (!member.is_int64()) throw refuse(type_mismatch(to_json(member), "i64"));
    return member.get_int64().value_unsafe();
  };
  CandleSeries series{text("symbol"), text("timeframe"), time("from"), time("to")};
  // A from equal to to is allowed and covers a single timestamp.
  if (series.from > series.to) throw refuse("`from` is after `to`");
  return series;
}

}  // namespace

std::optional<CandleCommit> candle_lease_of(std::string_view command, simdjson::dom::element args) {
  // Arguments that are not an object, have no lease, or have a null lease mean the command is not
  // candle work.
  if (!args.is_object()) return std::nullopt;
  const simdjson::dom::object object(args);
  const auto lease = last_member(object, "candleJob");
  if (!lease || lease->is_null()) return std::nullopt;
  if (!lease->is_string())
    throw ArgError(invalid_args_error("candleJob", command, type_mismatch(to_json(*lease), "a string")));
  CandleCommit commit{lease->get_string().value_unsafe(), std::nullopt};
  // candleSeries is only read when a lease is present.
  if (const auto series = last_member(object, "candleSeries"); series && !series->is_null())
    commit.series = candle_series_of(command, *series);
  return commit;
}

CommandResult candle_batch(Services& services, const CandleCommit& commit, const sql::DatabaseRegistry* registry,
                           std::span<const Statement> batch, std::string_view page) {
  // A page whose journal was replaced is told so, not that its candle work
  // ended: the replacement ended it.
  if (auto current = check_journal(page, services); !current) return std::unexpected(current.error());
  // Taken before the lease is entered: a call that runs again later has
  // entered nothing, and while it is held no replacement is under way.
  JournalTransaction transaction(services, page);
  transaction.take_turn();
  auto& jobs = services.state().get<CandleJobs>();
  auto entered = jobs.enter(commit.lease, CandleJobs::Clock::now());
  if (!entered) {
    // The journal is checked again so that a refusal caused by a replacement is reported as the
    // replacement.
    if (auto current = check_journal(page, services); !current) return std::unexpected(current.error());
    return std::unexpected(candle_refusal(entered.error()));
  }
  CandleGuard guard(std::move(*entered), commit.series);
  auto written = run_journal_batch(registry, batch, transaction, &guard);
  // The lease is left whether or not the batch wrote; the summary is passed only after a
  // successful write.
  jobs.leave(commit.lease, written ? guard.left() : std::nullopt, CandleJobs::Clock::now());
  // Results are reported in this order: a replaced journal first, then a guard refusal, then any
  // other write error.
  if (transaction.refused()) return std::unexpected(journal_replaced(services));
  if (auto refused = guard.refused()) return std::unexpected(candle_refusal(*refused));
  if (!written) return fail(written.error());
  // Without a series the answer is just the written ids; with one, it also carries the count the
  // batch added.
  if (!commit.series) return ok(OrderedJson(*written));
  OrderedJson answer = OrderedJson::object();
  answer["added"] = guard.added();
  answer["ids"] = OrderedJson(*written);
  return ok(std::move(answer));
}

}  // namespace fq

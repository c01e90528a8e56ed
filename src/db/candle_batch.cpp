#include "db/candle_batch.hpp"

#include <array>
#include <fmt/format.h>

#include "db/db_transaction.hpp"
#include "db/journal_ids.hpp"
#include "platform/services.hpp"

namespace fq {

namespace {

constexpr std::array<std::string_view, 6> kBrokerZones = {"us-dst", "eu-dst", "utc+0", "utc+1", "utc+2", "utc+3"};
constexpr std::string_view kDefaultZone = "us-dst";

std::string_view refusal_code(CandleRefusal refusal) {
  switch (refusal) {
    case CandleRefusal::Busy: return "candleJobBusy";
    case CandleRefusal::Lost: return "candleJobLost";
    case CandleRefusal::ZoneChanged: return "candleZoneChanged";
    case CandleRefusal::CandlesChanged: return "candlesChanged";
  }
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

class CandleGuard final : public BatchGuard {
 public:
  explicit CandleGuard(CandleLease lease) : lease_(std::move(lease)) {}

  std::expected<void, std::string> before(sql::Session& session) override {
    auto zone = stored_broker_zone(session);
    if (!zone) return std::unexpected(zone.error());
    if (*zone != lease_.zone) return refuse(CandleRefusal::ZoneChanged);
    if (lease_.kind != CandleJobKind::Convert) return {};
    auto candles = candle_summary(session);
    if (!candles) return std::unexpected(candles.error());
    if (*candles != lease_.candles) return refuse(CandleRefusal::CandlesChanged);
    return {};
  }

  std::expected<void, std::string> after(sql::Session& session) override {
    if (lease_.kind != CandleJobKind::Convert) return {};
    auto candles = candle_summary(session);
    if (!candles) return std::unexpected(candles.error());
    left_ = std::move(*candles);
    return {};
  }

  std::optional<CandleRefusal> refused() const { return refused_; }
  std::optional<std::string> left() const { return left_; }

 private:
  std::expected<void, std::string> refuse(CandleRefusal refusal) {
    refused_ = refusal;
    return std::unexpected(std::string(refusal_message(refusal)));
  }

  CandleLease lease_;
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
        summary += fmt::format("{}:{}{}:{} {} {} {} {}\n", symbol.size(), symbol, timeframe.size(), timeframe,
                               row.integer(2), row.integer(3), row.integer(4), row.integer(5));
      });
  if (!read) return std::unexpected(read.error());
  return summary;
}

OrderedJson candle_refusal(CandleRefusal refusal, std::optional<CandleJobKind> running) {
  OrderedJson answer = OrderedJson::object();
  answer["code"] = std::string(refusal_code(refusal));
  answer["message"] = std::string(refusal_message(refusal));
  if (running) answer["running"] = std::string(candle_job_kind_name(*running));
  return answer;
}

std::optional<std::string_view> candle_lease_of(std::string_view command, simdjson::dom::element args) {
  if (!args.is_object()) return std::nullopt;
  const auto lease = last_member(simdjson::dom::object(args), "candleJob");
  if (!lease || lease->is_null()) return std::nullopt;
  if (!lease->is_string())
    throw ArgError(invalid_args_error("candleJob", command, type_mismatch(to_json(*lease), "a string")));
  return lease->get_string().value_unsafe();
}

CommandResult candle_batch(Services& services, std::string_view lease, const sql::DatabaseRegistry* registry,
                           std::span<const Statement> batch, std::string_view page) {
  auto& jobs = services.state().get<CandleJobs>();
  auto entered = jobs.enter(lease, CandleJobs::Clock::now());
  if (!entered) return std::unexpected(candle_refusal(entered.error()));
  CandleGuard guard(std::move(*entered));
  JournalGuard journal(services, page, /*replaces=*/false, &guard);
  auto ids = run_journal_batch(registry, batch, &journal);
  jobs.leave(lease, ids ? guard.left() : std::nullopt, CandleJobs::Clock::now());
  if (journal.refused()) return std::unexpected(journal_replaced());
  if (auto refused = guard.refused()) return std::unexpected(candle_refusal(*refused));
  if (!ids) return fail(ids.error());
  return ok(OrderedJson(*ids));
}

}  // namespace fq

// Candle work starts and ends here; its transactions go through db_transaction
// with the lease (candle_batch.hpp).
#include "db/candle_job_commands.hpp"

#include "db/db_transaction.hpp"
#include "db/migrations.hpp"
#include "db/candle_batch.hpp"
#include "db/candle_jobs.hpp"
#include "db/journal_ids.hpp"
#include "platform/random_id.hpp"
#include "platform/services.hpp"
#include "platform/sql/pool.hpp"

namespace fq {

namespace {

struct JournalView {
  std::string zone;
  std::string candles;
};

// The zone and, for a zone change, the candles as the job starts on them: one read transaction.
std::expected<JournalView, std::string> read_journal_view(Services& services, bool with_candles) {
  const auto* registry = services.state().try_get<sql::DatabaseRegistry>();
  if (registry == nullptr) return std::unexpected(std::string(kDatabaseNotOpen));
  auto reader = registry->read();
  auto pool = reader.find(kJournalDb);
  if (!pool) return std::unexpected(std::string(kDatabaseNotOpen));
  auto connection = pool->acquire();
  if (!connection) return std::unexpected(connection.error());
  using View = std::expected<JournalView, std::string>;
  return (*connection)->run([&](sql::Session& session) -> View {
    if (auto begun = session.execute_script("BEGIN"); !begun) return std::unexpected(begun.error());
    auto read = [&]() -> View {
      auto zone = stored_broker_zone(session);
      if (!zone) return std::unexpected(zone.error());
      JournalView view{std::move(*zone), {}};
      if (with_candles) {
        auto candles = candle_summary(session);
        if (!candles) return std::unexpected(candles.error());
        view.candles = std::move(*candles);
      }
      return view;
    }();
    (void)session.execute_script("COMMIT");
    return read;
  });
}

// A page's name for itself: random text of its own, short.
constexpr std::size_t kMaxHolderLength = 64;

// {kind: "import" | "convert", zone, holder?}: the zone the job's candles are
// timed on (a zone change: the one it leaves), and the page's name for itself.
// Answers {lease}; refused as busy with `own` while the page's own last job
// still finishes a transaction.
CommandResult candle_job_begin(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  if (auto current = check_page_journal(call, services); !current) return std::unexpected(current.error());
  const auto kind = candle_job_kind(args.get<std::string>("kind"));
  if (!kind) return fail("Unknown candle work.");
  const auto zone = args.get<std::string>("zone");
  if (!is_broker_zone(zone)) return fail("Unknown broker zone.");
  const auto holder = args.get_optional<std::string>("holder").value_or("");
  if (holder.size() > kMaxHolderLength) return fail("Unknown page.");
  auto& jobs = services.state().get<CandleJobs>();
  const auto now = CandleJobs::Clock::now();
  auto held = jobs.begin(CandleLease{random_uuid_v4(), *kind, zone, {}, holder}, now);
  if (!held) {
    auto refusal = candle_refusal(CandleRefusal::Busy, held.error());
    if (held.error().own) refusal["own"] = true;
    return std::unexpected(std::move(refusal));
  }
  // Held while the journal is read, so that no other job writes meanwhile.
  (void)jobs.enter(held->id, now);
  auto view = read_journal_view(services, *kind == CandleJobKind::Convert);
  jobs.leave(held->id, view ? std::optional(view->candles) : std::nullopt, CandleJobs::Clock::now());
  if (!view || view->zone != zone) {
    jobs.end(held->id);
    if (!view) return fail(view.error());
    return std::unexpected(candle_refusal(CandleRefusal::ZoneChanged));
  }
  OrderedJson answer = OrderedJson::object();
  answer["lease"] = held->id;
  return answer;
}

CommandResult candle_job_renew(const CommandCall& call, Services& services) {
  const auto lease = Args(call.name, call.args).get<std::string>("lease");
  if (auto current = check_page_journal(call, services); !current) return std::unexpected(current.error());
  if (!services.state().get<CandleJobs>().renew(lease, CandleJobs::Clock::now()))
    return std::unexpected(candle_refusal(CandleRefusal::Lost));
  return nullptr;
}

CommandResult candle_job_end(const CommandCall& call, Services& services) {
  services.state().get<CandleJobs>().end(Args(call.name, call.args).get<std::string>("lease"));
  return nullptr;
}

}  // namespace

void register_candle_job_commands(CommandTable& table) {
  table.add("candle_job_begin", CommandMode::Async, candle_job_begin);
  table.add("candle_job_renew", CommandMode::Sync, candle_job_renew);
  table.add("candle_job_end", CommandMode::Sync, candle_job_end);
}

void manage_candle_jobs(AppBuilder& builder) { builder.manage(std::make_shared<CandleJobs>()); }

}  // namespace fq

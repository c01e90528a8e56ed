// Candle work across pages: one lease for the whole program, and the checks
// its transactions make inside themselves.
#include <gtest/gtest.h>

#include "db/candle_jobs.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using namespace std::chrono_literals;
using testing::open_file;
using testing::scalar;
using Clock = CandleJobs::Clock;

CandleLease lease(std::string id, CandleJobKind kind = CandleJobKind::Import) { return {std::move(id), kind, "us-dst", {}}; }

TEST(CandleJobs, OneLeaseAtATimeUntilItEndsOrLapses) {
  CandleJobs jobs(60s);
  const auto t0 = Clock::time_point{} + 1h;
  ASSERT_TRUE(jobs.begin(lease("a"), t0));
  // Another page's zone change, and another import, while "a" runs.
  EXPECT_EQ(jobs.begin(lease("b", CandleJobKind::Convert), t0 + 1s).error(), CandleJobKind::Import);
  EXPECT_EQ(jobs.begin(lease("c"), t0 + 59s).error(), CandleJobKind::Import);
  EXPECT_EQ(jobs.enter("b", t0 + 2s).error(), CandleRefusal::Lost);
  // Presenting the lease keeps it: a transaction that runs long cannot lose it.
  ASSERT_TRUE(jobs.enter("a", t0 + 30s));
  EXPECT_FALSE(jobs.begin(lease("b"), t0 + 10min));
  jobs.leave("a", std::nullopt, t0 + 10min);
  EXPECT_TRUE(jobs.renew("a", t0 + 10min + 50s));
  EXPECT_FALSE(jobs.begin(lease("b"), t0 + 11min + 49s));
  // Not presented for a minute (its page was closed): the lease lapses, and its late transactions are refused.
  ASSERT_TRUE(jobs.begin(lease("b"), t0 + 11min + 51s));
  EXPECT_EQ(jobs.enter("a", t0 + 12min).error(), CandleRefusal::Lost);
  EXPECT_FALSE(jobs.renew("a", t0 + 12min));
  // Ending someone else's lease does nothing.
  jobs.end("a");
  EXPECT_FALSE(jobs.begin(lease("c"), t0 + 12min));
  // Ended while a transaction runs: held to that transaction's end, then free.
  ASSERT_TRUE(jobs.enter("b", t0 + 12min));
  jobs.end("b");
  EXPECT_FALSE(jobs.begin(lease("c"), t0 + 12min));
  EXPECT_EQ(jobs.enter("b", t0 + 12min).error(), CandleRefusal::Lost);
  jobs.leave("b", std::nullopt, t0 + 12min);
  EXPECT_TRUE(jobs.begin(lease("c"), t0 + 12min));
}

class CandleWork : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
    ASSERT_TRUE(loaded) << loaded.error();
  }
  CommandResult begin(const char* kind, const char* zone) { return app.call("candle_job_begin", {{"kind", kind}, {"zone", zone}}); }
  std::string lease_of(const CommandResult& begun) { return begun ? (*begun)["lease"].get<std::string>() : ""; }
  CommandResult batch(const std::string& lease, std::vector<std::string> sqls) {
    Json statements = Json::array();
    for (auto& sql : sqls) statements.push_back({{"sql", sql}});
    return app.call("db_transaction", {{"statements", statements}, {"candleJob", lease}});
  }
  CommandResult end(const std::string& lease) { return app.call("candle_job_end", {{"lease", lease}}); }
  // A write of no candle job: another page's raw statement.
  void write(const std::string& sql) { ASSERT_TRUE(app.call("db_transaction", {{"statements", {{{"sql", sql}}}}})); }
  Json candles() { return scalar(*open_file(app.data_dir() / "fernquill.db"), "SELECT group_concat(ts) FROM (SELECT ts FROM candles ORDER BY ts)"); }
  static std::string code(const CommandResult& refused) { return refused ? "" : refused.error()["code"].get<std::string>(); }
  testing::TestApp app;
};

const std::string kInsert = "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('GBPUSD', 'H1', ";
std::string insert(int ts) { return kInsert + std::to_string(ts) + ", 1, 1, 1, 1)"; }
const std::string kSaveEu = "INSERT INTO settings (key, value) VALUES ('broker_timezone', 'eu-dst') "
                            "ON CONFLICT (key) DO UPDATE SET value = excluded.value";

TEST_F(CandleWork, AnImportAndAZoneChangeNeverOverlap) {
  auto import = begin("import", "us-dst");
  ASSERT_TRUE(import) << import.error().dump();
  auto refused = begin("convert", "us-dst");
  EXPECT_EQ(code(refused), "candleJobBusy");
  EXPECT_EQ(refused.error()["running"], "import");
  ASSERT_TRUE(batch(lease_of(import), {insert(3600)}));
  ASSERT_TRUE(end(lease_of(import)));
  // The lease is gone with its job.
  EXPECT_EQ(code(batch(lease_of(import), {insert(7200)})), "candleJobLost");
  EXPECT_EQ(candles(), "3600");

  auto convert = begin("convert", "us-dst");
  ASSERT_TRUE(convert);
  EXPECT_EQ(code(begin("import", "us-dst")), "candleJobBusy");
  EXPECT_EQ(begin("import", "us-dst").error()["running"], "convert");
  ASSERT_TRUE(batch(lease_of(convert), {"UPDATE candles SET ts = ts + 60", kSaveEu}));
  ASSERT_TRUE(end(lease_of(convert)));
  EXPECT_EQ(candles(), "3660");
}

TEST_F(CandleWork, AnImportTimedOnAZoneNoLongerSavedWritesNothing) {
  auto import = begin("import", "us-dst");
  ASSERT_TRUE(import);
  ASSERT_TRUE(batch(lease_of(import), {insert(3600)}));
  // The zone changes under the import (a write outside candle work).
  write(kSaveEu);
  EXPECT_EQ(code(batch(lease_of(import), {insert(7200)})), "candleZoneChanged");
  EXPECT_EQ(candles(), "3600");
  ASSERT_TRUE(end(lease_of(import)));
  // A page still showing the old zone is turned away at the start.
  EXPECT_EQ(code(begin("import", "us-dst")), "candleZoneChanged");
  EXPECT_EQ(code(begin("convert", "us-dst")), "candleZoneChanged");
  EXPECT_TRUE(begin("import", "eu-dst"));
}

// A zone change refuses to re-time candles that changed after it read them,
// whoever changed them; its own writes count as read.
TEST_F(CandleWork, AZoneChangeRefusesCandlesChangedSinceItReadThem) {
  write(insert(3600));
  struct Change {
    const char* name;
    std::string sql;
  };
  const Change changes[] = {
      {"added", insert(90000)},
      {"removed", "DELETE FROM candles WHERE ts = 3600"},
      {"moved", "UPDATE candles SET ts = 3601 WHERE ts = 3600"},
      {"other series", "UPDATE candles SET timeframe = 'M5' WHERE ts = 3600"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    write("DELETE FROM candles");
    write(insert(3600));
    auto convert = begin("convert", "us-dst");
    ASSERT_TRUE(convert);
    const auto held = lease_of(convert);
    ASSERT_TRUE(batch(held, {"UPDATE candles SET ts = -ts WHERE ts < 0"}));
    write(change.sql);
    const Json changed = candles();
    EXPECT_EQ(code(batch(held, {"UPDATE candles SET ts = ts + 3600", kSaveEu})), "candlesChanged");
    EXPECT_EQ(candles(), changed);
    EXPECT_EQ(scalar(*open_file(app.data_dir() / "fernquill.db"), "SELECT value FROM settings WHERE key = 'broker_timezone'"), "us-dst");
    ASSERT_TRUE(end(held));
  }
  // Unchanged, it goes in; its own first write does not count as a change.
  write("DELETE FROM candles");
  write(insert(3600));
  auto convert = begin("convert", "us-dst");
  ASSERT_TRUE(batch(lease_of(convert), {"UPDATE candles SET ts = ts + 1"}));
  ASSERT_TRUE(batch(lease_of(convert), {"UPDATE candles SET ts = ts + 3600", kSaveEu}));
  EXPECT_EQ(candles(), "7201");
}

}  // namespace
}  // namespace fq

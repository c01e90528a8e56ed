// Candle work across pages: one lease for the whole program, and the checks
// its transactions make inside themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <functional>

#include "db/candle_batch.hpp"
#include "db/candle_jobs.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using namespace std::chrono_literals;
using testing::open_file;
using testing::scalar;
using Clock = CandleJobs::Clock;

CandleLease lease(std::string id, CandleJobKind kind = CandleJobKind::Import, std::string holder = {}) {
  return {std::move(id), kind, "us-dst", {}, std::move(holder)};
}

TEST(CandleJobs, OneLeaseAtATimeUntilItEndsOrLapses) {
  CandleJobs jobs(60s);
  const auto t0 = Clock::time_point{} + 1h;
  ASSERT_TRUE(jobs.begin(lease("a"), t0));
  // Another page's zone change, and another import, while "a" runs.
  EXPECT_EQ(jobs.begin(lease("b", CandleJobKind::Convert), t0 + 1s).error().kind, CandleJobKind::Import);
  EXPECT_EQ(jobs.begin(lease("c"), t0 + 59s).error().kind, CandleJobKind::Import);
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

// A replacement that held the journal's writes up for longer than a lapse and
// then rolled back leaves the job going: its renewals were waiting.
TEST(CandleJobs, AJobHeldUpByAReplacementThatDidNotCommitGoesOn) {
  CandleJobs jobs(60s);
  const auto t0 = Clock::time_point{} + 1h;
  ASSERT_TRUE(jobs.begin(lease("a"), t0));
  jobs.waited_out(t0 + 90s);
  EXPECT_TRUE(jobs.renew("a", t0 + 91s));
  EXPECT_FALSE(jobs.begin(lease("b"), t0 + 91s));
  // One ended meanwhile stays ended.
  jobs.end("a");
  jobs.waited_out(t0 + 92s);
  EXPECT_TRUE(jobs.begin(lease("b"), t0 + 92s));
}

// A refused start tells a job at work from one whose page stopped renewing
// it, and then how long until it lapses; the lapse itself stays a minute.
TEST(CandleJobs, ARefusedStartSaysWhenAStoppedJobLetsGo) {
  const auto t0 = Clock::time_point{} + 1h;
  struct Case {
    const char* name;
    std::function<void(CandleJobs&)> before;  // after "a" began at t0
    std::chrono::milliseconds asked;          // since t0
    std::optional<std::chrono::milliseconds> lapses_in;
    bool free = false;
  };
  const Case cases[] = {
      {"just begun", [](CandleJobs&) {}, 1s, std::nullopt},
      {"renewals a little late", [](CandleJobs&) {}, 14999ms, std::nullopt},
      {"three renewals missed", [](CandleJobs&) {}, 15s, 45s},
      {"about to lapse", [](CandleJobs&) {}, 59500ms, 500ms},
      {"lapsed", [](CandleJobs&) {}, 60s, std::nullopt, true},
      {"renewed since", [&](CandleJobs& jobs) { jobs.renew("a", t0 + 40s); }, 50s, std::nullopt},
      {"stopped after a renewal", [&](CandleJobs& jobs) { jobs.renew("a", t0 + 40s); }, 70s, 30s},
      {"a commit ended since", [&](CandleJobs& jobs) {
         (void)jobs.enter("a", t0 + 1s);
         jobs.leave("a", std::nullopt, t0 + 45s);
       }, 50s, std::nullopt},
      // A transaction that runs long is work going on, however long ago it began.
      {"a long commit", [&](CandleJobs& jobs) { (void)jobs.enter("a", t0 + 1s); }, 10min, std::nullopt},
      {"ended during its last commit", [&](CandleJobs& jobs) {
         (void)jobs.enter("a", t0 + 1s);
         jobs.end("a");
       }, 10min, std::nullopt},
      {"given back", [](CandleJobs& jobs) { jobs.end("a"); }, 2s, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CandleJobs jobs(60s, 15s);
    ASSERT_TRUE(jobs.begin(lease("a", CandleJobKind::Convert), t0));
    c.before(jobs);
    auto begun = jobs.begin(lease("b"), t0 + c.asked);
    ASSERT_EQ(begun.has_value(), c.free);
    if (c.free) continue;
    EXPECT_EQ(begun.error().kind, CandleJobKind::Convert);
    EXPECT_EQ(begun.error().lapses_in, c.lapses_in);
  }
}

// A page that starts again has left its last job, whose end (or whose start's
// answer) it never got: that job ends, at once or after the commit it still runs.
TEST(CandleJobs, APageThatStartsAgainEndsTheJobItLostTrackOf) {
  const auto t0 = Clock::time_point{} + 1h;
  struct Case {
    const char* name;
    const char* first_holder;
    const char* holder;
    bool in_commit;            // "a" is inside a transaction when "b" starts
    std::chrono::seconds asked;  // since t0
    bool granted;
    bool own;
  };
  const Case cases[] = {
      {"the same page, between commits", "page-1", "page-1", false, 1s, true, false},
      {"the same page, once its job stopped renewing", "page-1", "page-1", false, 20s, true, false},
      {"the same page, during a commit", "page-1", "page-1", true, 1s, false, true},
      {"another page", "page-1", "page-2", false, 1s, false, false},
      {"pages without a name", "", "", false, 1s, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CandleJobs jobs(60s, 15s);
    ASSERT_TRUE(jobs.begin(lease("a", CandleJobKind::Convert, c.first_holder), t0));
    if (c.in_commit) {
      ASSERT_TRUE(jobs.enter("a", t0));
    }
    auto begun = jobs.begin(lease("b", CandleJobKind::Import, c.holder), t0 + c.asked);
    ASSERT_EQ(begun.has_value(), c.granted);
    if (c.granted) {
      // The job left behind can no longer write.
      EXPECT_EQ(jobs.enter("a", t0 + c.asked).error(), CandleRefusal::Lost);
      EXPECT_TRUE(jobs.enter("b", t0 + c.asked));
      continue;
    }
    EXPECT_EQ(begun.error().kind, CandleJobKind::Convert);
    EXPECT_EQ(begun.error().own, c.own);
    if (!c.own) continue;
    // Its commit ends, and with it the job: the page's next start is granted.
    EXPECT_EQ(jobs.enter("a", t0 + 2s).error(), CandleRefusal::Lost);
    jobs.leave("a", std::nullopt, t0 + 2s);
    EXPECT_TRUE(jobs.begin(lease("b", CandleJobKind::Import, c.holder), t0 + 2s));
  }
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

TEST_F(CandleWork, APageNamedInItsStartGetsTheLeaseItLostTrackOfBack) {
  const auto as_page = [&](const std::string& holder) {
    return app.call("candle_job_begin", {{"kind", "import"}, {"zone", "us-dst"}, {"holder", holder}});
  };
  auto first = as_page("page-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(code(as_page("page-2")), "candleJobBusy");
  EXPECT_EQ(code(begin("import", "us-dst")), "candleJobBusy");
  auto again = as_page("page-1");
  ASSERT_TRUE(again) << again.error().dump();
  EXPECT_EQ(code(batch(lease_of(first), {insert(3600)})), "candleJobLost");
  EXPECT_TRUE(batch(lease_of(again), {insert(3600)}));
  // A name is a page's own short text.
  EXPECT_FALSE(as_page(std::string(65, 'p')));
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

// A stopped job's refusal says when it lapses; one at work says only what runs.
TEST(CandleJobs, TheRefusalOfABusyStartCarriesTheLapse) {
  const auto stopped = candle_refusal(CandleRefusal::Busy, CandleJobRunning{CandleJobKind::Import, 41200ms});
  EXPECT_EQ(stopped["code"], "candleJobBusy");
  EXPECT_EQ(stopped["running"], "import");
  EXPECT_EQ(stopped["lapsesInMs"], 41200);
  const auto working = candle_refusal(CandleRefusal::Busy, CandleJobRunning{CandleJobKind::Convert, std::nullopt});
  EXPECT_EQ(working["running"], "convert");
  EXPECT_FALSE(working.contains("lapsesInMs"));
}

// An import's batch names the stretch of the series it writes and answers how
// many of its candles were not stored before, counted in its own transaction.
class CandleImportCount : public CandleWork {
 protected:
  // The upsert of these times, as the import writes them, with the stretch from the first to the last.
  CommandResult upsert(const std::string& lease, const std::vector<int>& times, const std::string& symbol = "GBPUSD") {
    std::string sql = "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ";
    Json values = Json::array();
    for (std::size_t i = 0; i < times.size(); ++i) {
      sql += fmt::format("{}(${}, ${}, ${}, ${}, ${}, ${}, ${}, ${})", i == 0 ? "" : ", ", i * 8 + 1, i * 8 + 2,
                         i * 8 + 3, i * 8 + 4, i * 8 + 5, i * 8 + 6, i * 8 + 7, i * 8 + 8);
      for (const Json& value : {Json(symbol), Json("H1"), Json(times[i]), Json(2), Json(2), Json(2), Json(2), Json(nullptr)})
        values.push_back(value);
    }
    sql += " ON CONFLICT (symbol, timeframe, ts) DO UPDATE SET open = excluded.open, high = excluded.high, "
           "low = excluded.low, close = excluded.close, tick_volume = excluded.tick_volume";
    const auto [first, last] = std::minmax_element(times.begin(), times.end());
    return app.call("db_transaction", {{"statements", {{{"sql", sql}, {"values", values}}}},
                                       {"candleJob", lease},
                                       {"candleSeries", {{"symbol", symbol}, {"timeframe", "H1"}, {"from", *first}, {"to", *last}}}});
  }
};

TEST_F(CandleImportCount, CountsOnlyTheCandlesItsOwnUpsertsAdded) {
  struct Case {
    const char* name;
    std::vector<std::string> stored;  // written before the batch, outside candle work
    std::vector<int> times;
    int added;
  };
  const Case cases[] = {
      {"nothing stored", {}, {3600, 7200, 10800}, 3},
      {"all stored", {insert(3600), insert(7200), insert(10800)}, {3600, 7200, 10800}, 0},
      // 9000 lies in the stretch but is not written: it was there before and after.
      {"some stored, and one the file lacks", {insert(7200), insert(9000)}, {3600, 7200, 10800}, 2},
      {"stored in another series",
       {"INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('GBPUSD', 'M5', 3600, 1, 1, 1, 1)",
        "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('EURUSD', 'H1', 7200, 1, 1, 1, 1)"},
       {3600, 7200},
       2},
      {"one candle twice", {}, {3600, 3600}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("DELETE FROM candles");
    for (const auto& sql : c.stored) write(sql);
    auto import = begin("import", "us-dst");
    ASSERT_TRUE(import);
    auto answer = upsert(lease_of(import), c.times);
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ((*answer)["added"], c.added);
    EXPECT_EQ((*answer)["ids"].size(), 1u);
    ASSERT_TRUE(end(lease_of(import)));
  }
}

// Two pages with the same file open: the second import stores nothing new and says so.
TEST_F(CandleImportCount, ASecondImportOfTheSameCandlesAddsNone) {
  for (const int expected : {4, 0}) {
    auto import = begin("import", "us-dst");
    ASSERT_TRUE(import);
    auto answer = upsert(lease_of(import), {3600, 7200, 10800, 14400});
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ((*answer)["added"], expected);
    ASSERT_TRUE(end(lease_of(import)));
  }
  EXPECT_EQ(candles(), "3600,7200,10800,14400");
}

TEST_F(CandleImportCount, RefusesAStretchItCannotReadAndWritesNothing) {
  struct Case {
    const char* name;
    Json series;
    const char* error;
  };
  const Case cases[] = {
      {"backwards", {{"symbol", "GBPUSD"}, {"timeframe", "H1"}, {"from", 7200}, {"to", 3600}},
       "invalid args `candleSeries` for command `db_transaction`: `from` is after `to`"},
      {"no symbol", {{"timeframe", "H1"}, {"from", 3600}, {"to", 7200}},
       "invalid args `candleSeries` for command `db_transaction`: missing field `symbol`"},
      {"a time not whole", {{"symbol", "GBPUSD"}, {"timeframe", "H1"}, {"from", 3600.5}, {"to", 7200}},
       "invalid args `candleSeries` for command `db_transaction`: invalid type: floating point `3600.5`, expected i64"},
      {"not a map", Json::array({3600, 7200}),
       "invalid args `candleSeries` for command `db_transaction`: invalid type: sequence, expected a map"},
  };
  auto import = begin("import", "us-dst");
  ASSERT_TRUE(import);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = app.call("db_transaction", {{"statements", {{{"sql", insert(3600)}}}},
                                               {"candleJob", lease_of(import)},
                                               {"candleSeries", c.series}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(candles(), nullptr);
}

}  // namespace
}  // namespace fq

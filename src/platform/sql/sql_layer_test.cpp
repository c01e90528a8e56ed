// The SQL layer and its plug-in on real files.
#include <gtest/gtest.h>

#include <thread>

#include "platform/sql/pool.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq::sql {
namespace {

using fq::testing::rows;
using fq::testing::scalar;

constexpr const char* kDb = "sqlite:fernquill.db";

class SqlPlugin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app.call("plugin:sql|load", {{"db", kDb}})); }
  CommandResult select(const std::string& query, Json values = Json::array()) {
    return app.call("plugin:sql|select", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  CommandResult execute(const std::string& query, Json values = Json::array()) {
    return app.call("plugin:sql|execute", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  static Json answer(const CommandResult& result) { return Json::parse(answer_text(*result)); }
  fq::testing::TestApp app;
};

TEST_F(SqlPlugin, SelectAnswersRowObjectsInColumnOrder) {
  auto result = select("SELECT $2 AS b, $1 AS a, 7 AS i, NULL AS n, x'00ff' AS blob, 'é\"\n' AS t, "
                       "CAST(x'ff41' AS TEXT) AS bad",
                       {"one", 2});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(answer_text(*result),
            R"j([{"b":2,"a":"one","i":7,"n":null,"blob":[0,255],"t":"é\"\n","bad":"�A"}])j");
}

TEST_F(SqlPlugin, PageValuesBindNullRealTextAndJson) {
  auto result = select("SELECT typeof($1) AS a, typeof($2) AS b, $3 AS c, $4 AS d, $5 AS e",
                       {nullptr, 3, "x", true, Json{{"k", 1}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(answer(result), Json::parse(R"j([{"a":"null","b":"real","c":"x","d":"true","e":"{\"k\":1}"}])j"));
}

TEST_F(SqlPlugin, ExecuteAnswersRowsAffectedAndLastInsertId) {
  auto inserted = execute("INSERT INTO tags (name) VALUES ($1), ($2)", {"a", "b"});
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_EQ(answer(inserted), Json::parse("[2,2]"));
  auto created = execute("CREATE TABLE probe (x)");
  ASSERT_TRUE(created);
  EXPECT_EQ(answer(created)[0], 0);
  auto refused = execute("INSERT INTO tags (name) VALUES ('A')");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name");
  // VACUUM INTO runs outside any transaction.
  const auto copy = app.data_dir() / "copy.db";
  ASSERT_TRUE(execute("VACUUM INTO $1", {copy.string()}));
  EXPECT_EQ(scalar(*fq::testing::open_file(copy), "SELECT count(*) FROM tags"), 2);
  EXPECT_TRUE(execute("VACUUM"));
}

// A connection goes back to the pool outside any transaction, so a later
// statement on it is not swallowed by a transaction nobody commits.
TEST_F(SqlPlugin, ATransactionLeftOpenEndsWhenTheConnectionIsReturned) {
  ASSERT_TRUE(execute("BEGIN"));
  ASSERT_TRUE(execute("INSERT INTO tags (name) VALUES ('kept')"));
  auto db = fq::testing::open_file(app.data_dir() / "fernquill.db");
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM tags"), 1);
}

TEST_F(SqlPlugin, LoadCloseAndUnknownDatabases) {
  auto other = app.call("plugin:sql|load", {{"db", "sqlite:other.db"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "database sqlite:other.db is not allowed");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "other.db"));

  auto closed = app.call("plugin:sql|close", {{"db", kDb}});
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, true);
  auto after = select("SELECT 1");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "database sqlite:fernquill.db not loaded");
  EXPECT_EQ(app.call("plugin:sql|close", {{"db", kDb}}).error(), "database sqlite:fernquill.db not loaded");
}

class SqlPool : public ::testing::Test {
 protected:
  std::shared_ptr<Pool> open(std::size_t max, std::chrono::milliseconds wait) {
    auto pool = Pool::open(PoolOptions{.file = dir.path() / "p.db", .max_connections = max, .acquire_timeout = wait});
    if (!pool) throw std::runtime_error(pool.error());
    return *pool;
  }
  fq::testing::TempDir dir;
};

TEST_F(SqlPool, EveryConnectionEnforcesForeignKeysAndWaitsForLocks) {
  auto pool = open(3, std::chrono::milliseconds(1000));
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);
  for (auto* connection : {&*a, &*b}) {
    EXPECT_EQ(scalar(**connection, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalar(**connection, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(scalar(**connection, "PRAGMA journal_mode"), "wal");
  }
}

TEST_F(SqlPool, ACallerWaitsForAFreeConnectionThenTimesOut) {
  auto pool = open(1, std::chrono::milliseconds(100));
  {
    auto held = pool->acquire();
    ASSERT_TRUE(held);
    auto none = pool->acquire();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "pool timed out while waiting for an open connection");
  }
  auto pool_long = open(1, std::chrono::milliseconds(10'000));
  auto held = std::make_optional(*pool_long->acquire());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.reset();
  });
  auto next = pool_long->acquire();
  release.join();
  EXPECT_TRUE(next);
  EXPECT_EQ(pool_long->open_connections(), 1u);
}

TEST_F(SqlPool, AnUncommittedTransactionRollsBack) {
  auto pool = open(2, std::chrono::milliseconds(1000));
  ASSERT_TRUE((*pool->acquire())->execute_script("CREATE TABLE t (x)"));
  {
    auto transaction = Transaction::begin(*pool->acquire());
    ASSERT_TRUE(transaction);
    const Value one[] = {std::int64_t{1}};
    ASSERT_TRUE(transaction->connection().execute("INSERT INTO t VALUES ($1)", one));
  }
  EXPECT_EQ(scalar(**pool->acquire(), "SELECT count(*) FROM t"), 0);
}

}  // namespace
}  // namespace fq::sql

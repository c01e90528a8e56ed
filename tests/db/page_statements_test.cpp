// What a page's statement may be on each road of the SQL plug-in: a select is
// one statement that only reads, whatever it says; a VACUUM, which runs
// outside any transaction, runs alone. Anything else is refused with a code
// before it runs, from the page whose journal it is as from any other.
#include <gtest/gtest.h>

#include "db/journal_ids.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::open_file;
using testing::rows;

class PageStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(call("plugin:sql|execute",
                     "INSERT INTO trades (id, opened_at, direction, entry, notes) VALUES (1, '2026-01-05T10:00', 'BUY', 2650, 'kept')"));
  }
  CommandResult call(const std::string& command, const std::string& query, Json values = Json::array()) {
    return app.call(command, {{"db", "sqlite:fernquill.db"}, {"query", query}, {"values", std::move(values)}});
  }
  // Everything a statement could have changed.
  Json snapshot() {
    auto db = open_file(app.data_dir() / "fernquill.db");
    Json out = Json::object();
    for (const char* query : {"SELECT * FROM trades", "SELECT * FROM settings", "PRAGMA user_version", "SELECT name FROM sqlite_master",
                              "PRAGMA foreign_keys"})
      out[query] = rows(*db, query);
    return out;
  }
  testing::TestApp app;
};

std::string code_of(const CommandResult& answer) {
  if (answer || !answer.error().is_object() || !answer.error().contains("code")) return "";
  return answer.error()["code"].get<std::string>();
}

TEST_F(PageStatementTest, ASelectRunsOneStatementThatOnlyReads) {
  const char* refused[] = {
      "DELETE FROM trades RETURNING id",
      "UPDATE trades SET notes = 'changed' RETURNING id",
      "INSERT INTO settings (key, value) VALUES ('theme', 'dark') RETURNING key",
      "WITH gone AS (SELECT 1) DELETE FROM trades RETURNING id",
      "BEGIN; UPDATE trades SET notes = 'changed'; COMMIT",
      "BEGIN",
      "COMMIT",
      "SAVEPOINT s",
      "PRAGMA user_version = 9",
      "PRAGMA foreign_keys = OFF",
      "PRAGMA foreign_keys(0)",
      "PRAGMA journal_mode = DELETE",
      "SELECT 1; DELETE FROM trades",
      "SELECT 1; -- a note\nUPDATE trades SET notes = 'changed'",
      "ATTACH DATABASE 'other.db' AS other",
      "CREATE TABLE more (x)",
      "DROP TABLE trades",
      "ANALYZE",
      "VACUUM",
      "REINDEX",
  };
  const Json before = snapshot();
  for (const char* query : refused) {
    SCOPED_TRACE(query);
    auto answer = call("plugin:sql|select", query);
    EXPECT_EQ(code_of(answer), "notOneReading") << (answer ? answer->dump() : answer.error().dump());
    EXPECT_EQ(snapshot(), before);
    // A page that then writes finds its connection as it should be.
    auto linked = call("plugin:sql|execute", "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (1, 99, 'BEFORE')");
    EXPECT_FALSE(linked) << "foreign keys are off on a pooled connection";
  }
  const std::pair<const char*, const char*> reads[] = {
      {"SELECT notes FROM trades", R"([{"notes":"kept"}])"},
      {"  -- the notes\n SELECT notes FROM trades WHERE id = $1;", R"([{"notes":"kept"}])"},
      {"WITH t AS (SELECT notes FROM trades) SELECT notes FROM t", R"([{"notes":"kept"}])"},
      {"SELECT COUNT(*) AS n FROM trades; -- trailing note", R"([{"n":1}])"},
      {"PRAGMA user_version", R"([{"user_version":0}])"},
  };
  for (const auto& [query, expected] : reads) {
    SCOPED_TRACE(query);
    auto answer = call("plugin:sql|select", query, {1});
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ(Json::parse(answer_text(*answer)), Json::parse(expected));
  }
}

// SQLite reads a text only up to a NUL byte: a statement that holds one is
// refused at once, on every road, and the connection serves the next call.
TEST_F(PageStatementTest, AStatementHoldingANulByteIsRefused) {
  const Json before = snapshot();
  const std::string query = std::string("SELECT 1 AS one") + std::string(1, '\0') + "; DELETE FROM trades";
  for (const char* command : {"plugin:sql|select", "plugin:sql|execute"}) {
    SCOPED_TRACE(command);
    auto answer = call(command, query);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().dump().find("NUL"), std::string::npos) << answer.error().dump();
    EXPECT_EQ(snapshot(), before);
  }
  auto batch = app.call("db_transaction", {{"statements", {{{"sql", query}}}}});
  EXPECT_FALSE(batch);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(call("plugin:sql|select", "SELECT 1 AS one"));
}

TEST_F(PageStatementTest, AVacuumRunsAlone) {
  const Json before = snapshot();
  for (const char* query : {"VACUUM; INSERT INTO settings (key, value) VALUES ('theme', 'dark')",
                            "VACUUM; BEGIN; INSERT INTO settings (key, value) VALUES ('theme', 'dark'); COMMIT",
                            "vacuum; DELETE FROM trades"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(code_of(call("plugin:sql|execute", query)), "notAlone");
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_TRUE(call("plugin:sql|execute", "VACUUM"));
  EXPECT_TRUE(call("plugin:sql|execute", "VACUUM; -- compacted"));
}

}  // namespace
}  // namespace fq

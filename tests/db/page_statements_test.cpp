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

// Each test gets a freshly loaded journal holding one trade whose notes read "kept", so any write
// that slipped through would show in the snapshot.
class PageStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(call("plugin:sql|execute",
                     "INSERT INTO trades (id, opened_at, direction, entry, notes) VALUES (1, '2026-01-05T10:00', 'BUY', 2650, 'kept')"));
  }
  // Sends a query through a plug-in command; values default to an empty array for queries without
  // placeholders.
  CommandResult call(const std::string& command, const std::string& query, Json values = Json::array()) {
    return app.call(command, {{"db", "sqlite:fernquill.db"}, {"query", query}, {"values", std::move(values)}});
  }
  // Everything a statement could have changed.
  Json snapshot() {
    // A separate connection that reads the file, covering rows, schema names, user_version, and
    // the foreign_keys value it reports.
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
  // An empty string means the call either succeeded or failed without an object carrying a code.
  if (answer || !answer.error().is_object() || !answer.error().contains("code")) return "";
  return answer.error()["code"].get<std::string>();
}

// A refusal's code, or its text when it has none.
std::string refusal_of(const CommandResult& answer) {
  // A success turns into text that no expected code can equal, so a query that slipped through
  // still fails the comparison.
  if (answer) return "answered " + answer->dump();
  if (auto code = code_of(answer); !code.empty()) return code;
  // A string error is returned as it stands; any other shape is dumped as JSON.
  return answer.error().is_string() ? answer.error().get<std::string>() : answer.error().dump();
}

TEST_F(PageStatementTest, ASelectRunsOneStatementThatOnlyReads) {
  const std::string not_one_reading = "notOneReading";
  const std::string tokenizer = "SQL may not call fts3_tokenizer()";
  // The second member is a reference, which is valid here because both strings outlive the array.
  const std::pair<const char*, const std::string&> refused[] = {
      {"DELETE FROM trades RETURNING id", not_one_reading},
      {"UPDATE trades SET notes = 'changed' RETURNING id", not_one_reading},
      {"INSERT INTO settings (key, value) VALUES ('theme', 'dark') RETURNING key", not_one_reading},
      {"WITH gone AS (SELECT 1) DELETE FROM trades RETURNING id", not_one_reading},
      {"BEGIN; UPDATE trades SET notes = 'changed'; COMMIT", not_one_reading},
      {"BEGIN", not_one_reading},
      {"COMMIT", not_one_reading},
      {"SAVEPOINT s", not_one_reading},
      {"PRAGMA user_version = 9", not_one_reading},
      {"PRAGMA user_version(9)", not_one_reading},
      {"PRAGMA foreign_keys = OFF", not_one_reading},
      {"PRAGMA foreign_keys(0)", not_one_reading},
      {"PRAGMA journal_mode = DELETE", not_one_reading},
      // PRAGMAs that write, or change the connection or the file, without a value.
      {"PRAGMA optimize", not_one_reading},
      {"SELECT * FROM pragma_optimize", not_one_reading},
      {"SELECT * FROM pragma_optimize(-1)", not_one_reading},
      {"PRAGMA main.optimize", not_one_reading},
      {"PRAGMA wal_checkpoint(TRUNCATE)", not_one_reading},
      {"PRAGMA shrink_memory", not_one_reading},
      {"PRAGMA analysis_limit = 100", not_one_reading},
      {"SELECT * FROM pragma_analysis_limit", not_one_reading},
      {"PRAGMA incremental_vacuum", not_one_reading},
      // Only the PRAGMAs of the list read through a select.
      {"PRAGMA journal_mode", not_one_reading},
      {"SELECT * FROM pragma_journal_mode", not_one_reading},
      {"PRAGMA foreign_keys", not_one_reading},
      {"SELECT * FROM pragma_foreign_keys", not_one_reading},
      {"SELECT 1; DELETE FROM trades", not_one_reading},
      {"SELECT 1; -- a note\nUPDATE trades SET notes = 'changed'", not_one_reading},
      {"ATTACH DATABASE 'other.db' AS other", not_one_reading},
      {"CREATE TABLE more (x)", not_one_reading},
      {"DROP TABLE trades", not_one_reading},
      {"ANALYZE", not_one_reading},
      {"VACUUM", not_one_reading},
      {"REINDEX", not_one_reading},
      // A library address, and a tokenizer pointed anywhere.
      {"SELECT fts3_tokenizer('simple') AS address", tokenizer},
      {"SELECT fts3_tokenizer('simple', x'4141414141414141')", tokenizer},
  };
  // PRAGMA optimize analyses the tables this connection looked up by an index.
  const char* indexed_read = "SELECT COUNT(*) AS n FROM ai_analyses WHERE screenshot_id = 1";
  const Json before = snapshot();
  for (const auto& [query, refusal] : refused) {
    SCOPED_TRACE(query);
    ASSERT_TRUE(call("plugin:sql|select", indexed_read));
    auto answer = call("plugin:sql|select", query);
    EXPECT_EQ(refusal_of(answer), refusal);
    EXPECT_EQ(snapshot(), before);
    // A page that then writes finds its connection as it should be.
    auto linked = call("plugin:sql|execute", "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (1, 99, 'BEFORE')");
    EXPECT_FALSE(linked) << "foreign keys are off on a pooled connection";
  }
  struct Read {
    const char* query;
    const char* expected;
    // Defaults to binding 1, which only the placeholder queries read.
    Json values = {1};
  };
  const Read reads[] = {
      {"SELECT notes FROM trades", R"([{"notes":"kept"}])"},
      {"  -- the notes\n SELECT notes FROM trades WHERE id = $1;", R"([{"notes":"kept"}])"},
      {"WITH t AS (SELECT notes FROM trades) SELECT notes FROM t", R"([{"notes":"kept"}])"},
      {"SELECT COUNT(*) AS n FROM trades; -- trailing note", R"([{"n":1}])"},
      {"PRAGMA user_version", R"([{"user_version":0}])"},
      {"PRAGMA MAIN.USER_VERSION", R"([{"user_version":0}])"},
      {"SELECT user_version FROM pragma_user_version", R"([{"user_version":0}])"},
      {"PRAGMA integrity_check", R"([{"integrity_check":"ok"}])"},
      {"PRAGMA integrity_check(trades)", R"([{"integrity_check":"ok"}])"},
      {"SELECT * FROM pragma_integrity_check", R"([{"integrity_check":"ok"}])"},
      {"PRAGMA quick_check(1)", R"([{"quick_check":"ok"}])"},
      {"SELECT quick_check FROM pragma_quick_check('trades', 'main')", R"([{"quick_check":"ok"}])"},
      {"PRAGMA foreign_key_check", "[]"},
      {"SELECT * FROM pragma_foreign_key_check('trade_screenshots')", "[]"},
      {"PRAGMA table_info(settings)",
       R"([{"cid":0,"name":"key","type":"TEXT","notnull":0,"dflt_value":null,"pk":1},)"
       R"({"cid":1,"name":"value","type":"TEXT","notnull":1,"dflt_value":null,"pk":0}])"},
      {"SELECT name FROM pragma_table_info('settings')", R"([{"name":"key"},{"name":"value"}])"},
      {"SELECT name FROM pragma_table_info($1)", R"([{"name":"key"},{"name":"value"}])", {"settings"}},
      {"PRAGMA index_list(trades)", R"([{"seq":0,"name":"idx_trades_opened_at","unique":0,"origin":"c","partial":0}])"},
      {"SELECT name FROM pragma_index_list('trades')", R"([{"name":"idx_trades_opened_at"}])"},
      {"SELECT value FROM json_each('[1, 2]')", R"([{"value":1},{"value":2}])"},
  };
  for (const auto& [query, expected, values] : reads) {
    SCOPED_TRACE(query);
    auto answer = call("plugin:sql|select", query, values);
    ASSERT_TRUE(answer) << answer.error().dump();
    // Both sides are parsed so that spacing in the answer text does not affect the comparison.
    EXPECT_EQ(Json::parse(answer_text(*answer)), Json::parse(expected));
  }
  // Checked once more after every read, since a query can pass on its answer and still write.
  EXPECT_EQ(snapshot(), before);
}

// SQLite reads a text only up to a NUL byte: a statement that holds one is
// refused at once, on every road, and the connection serves the next call.
TEST_F(PageStatementTest, AStatementHoldingANulByteIsRefused) {
  const Json before = snapshot();
  // Appended as a one-character string, because building from a C string would stop at the NUL and
  // drop the DELETE.
  const std::string query = std::string("SELECT 1 AS one") + std::string(1, '\0') + "; DELETE FROM trades";
  for (const char* command : {"plugin:sql|select", "plugin:sql|execute"}) {
    SCOPED_TRACE(command);
    auto answer = call(command, query);
    ASSERT_FALSE(answer);
    // The refusal must mention the NUL, whatever the shape of the error.
    EXPECT_NE(answer.error().dump().find("NUL"), std::string::npos) << answer.error().dump();
    EXPECT_EQ(snapshot(), before);
  }
  // The same statement inside a one-entry batch must also be refused.
  auto batch = app.call("db_transaction", {{"statements", {{{"sql", query}}}}});
  EXPECT_FALSE(batch);
  EXPECT_EQ(snapshot(), before);
  // The connection still answers after the refusals.
  EXPECT_TRUE(call("plugin:sql|select", "SELECT 1 AS one"));
}

TEST_F(PageStatementTest, AVacuumRunsAlone) {
  const Json before = snapshot();
  // VACUUM combined with any other statement, in either letter case, is refused with "notAlone"
  // before anything runs.
  for (const char* query : {"VACUUM; INSERT INTO settings (key, value) VALUES ('theme', 'dark')",
                            "VACUUM; BEGIN; INSERT INTO settings (key, value) VALUES ('theme', 'dark'); COMMIT",
                            "vacuum; DELETE FROM trades"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(code_of(call("plugin:sql|execute", query)), "notAlone");
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_TRUE(call("plugin:sql|execute", "VACUUM"));
  // A trailing comment does not count as a second statement.
  EXPECT_TRUE(call("plugin:sql|execute", "VACUUM; -- compacted"));
}

}  // namespace
}  // namespace fq

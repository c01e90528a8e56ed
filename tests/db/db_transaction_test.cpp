// db_transaction: reading the batch, binding its values, one transaction.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <future>

#include "db/db_transaction.hpp"
#include "platform/sql/registry.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::open_file;
using testing::rows;
using testing::scalar;

struct BindCase {
  const char* value;
  const char* bound;  // JSON of the bound value, or the error text
};

// Each value is bound as if it sat in the third statement of a batch (index 2). ids holds the
// insert ids of statements 0 and 1, so insertIdOf may only name 0 or 1. Index 2 (its own) and 7
// are reported as later. Only a non-negative integer literal is accepted, so 1.0, 1e0, "0", null
// and true are refused.
TEST(DbTransactionValues, BindByTheTable) {
  // ids[0] and ids[1] stand for the insert ids of the two earlier statements, so insertIdOf 0 must
  // yield 41 and insertIdOf 1 must yield 42.
  const std::vector<std::int64_t> ids = {41, 42};
  const BindCase cases[] = {
      {"null", "null"},
      {"true", "1"},
      {"false", "0"},
      {"3", "3.0"},
      {"2.5", "2.5"},
      {R"j("text")j", R"j("text")j"},
      {R"j({"insertIdOf":0})j", "41"},
      {R"j({"insertIdOf":1,"note":"x"})j", "42"},
      {R"j({"insertIdOf":2})j", "insertIdOf(2) refers to a later statement"},
      {R"j({"insertIdOf":7})j", "insertIdOf(7) refers to a later statement"},
      {R"j({"insertIdOf":-1})j", "unsupported value"},
      {R"j({"insertIdOf":0.5})j", "unsupported value"},
      {R"j({"insertIdOf":1.0})j", "unsupported value"},
      {R"j({"insertIdOf":1e0})j", "unsupported value"},
      {R"j({"insertIdOf":"0"})j", "unsupported value"},
      {R"j({"insertIdOf":null})j", "unsupported value"},
      {R"j({"insertIdOf":true})j", "unsupported value"},
      {"{}", "unsupported value"},
      {"[1,2]", "unsupported value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The assertion stops a malformed case literal before binding, so a typo in the table cannot
    // pass for a binding error.
    auto text = JsonText::read(c.value);
    ASSERT_TRUE(text);
    // The result is either an error string or a variant of null, int64, double or string_view.
    // shown renders whichever arm it holds, so one comparison covers successes and failures alike.
    auto bound = batch_value(text->root(), 2, ids);
    std::string shown;
    if (!bound) shown = bound.error();
    else if (std::holds_alternative<std::nullptr_t>(*bound)) shown = "null";
    else if (auto* i = std::get_if<std::int64_t>(&*bound)) shown = std::to_string(*i);
    else if (auto* d = std::get_if<double>(&*bound)) shown = Json(*d).dump();
    else if (auto* s = std::get_if<std::string_view>(&*bound)) shown = Json(*s).dump();
    // An int64 is rendered through std::to_string without a decimal point. So "41" marks a bound
    // insert id, while "3.0" shows that a plain JSON 3 became a double and a boolean became 1 or
    // 0.
    EXPECT_EQ(shown, c.bound);
  }
}

// SetUp loads the sqlite journal through the sql plugin before every test, because db_transaction
// refuses any call made before that load.
class DbTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
    // The load must succeed; otherwise every batch would fail with the not-open error instead of
    // the outcome each test checks.
    ASSERT_TRUE(loaded) << loaded.error();
  }
  CommandResult batch(const char* statements) {
    return app.call("db_transaction", {{"statements", Json::parse(statements)}});
  }
  // Reads the database file through a connection that open_file makes, apart from the app's pool,
  // so checks see what the batch left in the file.
  std::unique_ptr<sql::Connection> journal() { return open_file(app.data_dir() / "fernquill.db"); }
  testing::TestApp app;
};

// Without the plugin load, an empty batch and a non-empty one are refused with the same message,
// so an empty array does not get past the open check.
TEST(DbTransactionBeforeLoad, IsRefused) {
  testing::TestApp app;
  for (const char* statements : {"[]", R"j([{"sql":"SELECT 1"}])j"}) {
    auto result = app.call("db_transaction", {{"statements", Json::parse(statements)}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The database is not open yet.");
  }
}

// Statement 0 inserts a trade. Both rule checks bind insertIdOf 0, which must resolve to that
// trade's id.
TEST_F(DbTransaction, ParentAndChildrenShareTheParentsId) {
  auto ids = batch(R"j([
    {"sql":"INSERT INTO trades (opened_at, direction, entry, followed_plan) VALUES ($1, $2, $3, $4)",
     "values":["2026-01-05T10:00","BUY",2000.5,true]},
    {"sql":"INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)", "values":[{"insertIdOf":0},1,true]},
    {"sql":"INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)", "values":[{"insertIdOf":0},2,false]}
  ])j");
  ASSERT_TRUE(ids) << ids.error();
  // The command returns one id per statement, in order, so entry 0 is the trade's id.
  ASSERT_EQ(ids->size(), 3u);
  const auto trade = (*ids)[0].get<std::int64_t>();
  auto db = journal();
  EXPECT_EQ(scalar(*db, "SELECT id FROM trades"), trade);
  // typeof(trade_id) must be "integer": insert ids bind as int64, while other JSON numbers bind as
  // reals.
  EXPECT_EQ(rows(*db, "SELECT trade_id, typeof(trade_id) AS kind, checked FROM trade_rule_checks ORDER BY rule_id"),
            Json::parse(fmt::format(R"j([{{"trade_id":{0},"kind":"integer","checked":1}},{{"trade_id":{0},"kind":"integer","checked":0}}])j", trade)));
  EXPECT_EQ(scalar(*db, "SELECT followed_plan FROM trades"), 1);
}

// Plain JSON numbers bind as REAL, so 3 is stored as 3.0. $N takes values[N-1] wherever it appears
// in the SQL, so $2 puts "three" in b and $1 puts 3 in a.
TEST_F(DbTransaction, NumbersBindAsRealAndPlaceholdersByNumber) {
  ASSERT_TRUE(batch(R"j([{"sql":"CREATE TABLE probe (a, b)"},
                        {"sql":"INSERT INTO probe (b, a) VALUES ($2, $1)", "values":[3, "three"]}])j"));
  EXPECT_EQ(rows(*journal(), "SELECT a, b, typeof(b) AS kind FROM probe"),
            Json::parse(R"j([{"a":3.0,"b":"three","kind":"text"}])j"));
  EXPECT_EQ(scalar(*journal(), "SELECT typeof(a) FROM probe"), "real");
}

// The same text is expected whatever the control word's case or spacing, and also when it follows
// another statement inside one sql text.
constexpr const char* kNoTransactionControl =
    "A batch runs in one transaction of its own: BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT and RELEASE are not "
    "allowed in it";

// The name becomes the test's suffix; error is the exact text the batch must return.
struct Failing {
  const char* name;
  const char* statements;
  const char* error;
};

class DbTransactionRollback : public DbTransaction, public ::testing::WithParamInterface<Failing> {};

// Whichever statement fails, the database must be left as it was before the batch: tags stays
// empty and setups keeps its 4 rows. The constraint case checks this after a setups insert that
// ran before the failure.
TEST_P(DbTransactionRollback, LeavesNoTrace) {
  auto result = batch(GetParam().statements);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), GetParam().error);
  auto db = journal();
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM tags"), 0);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM setups"), 4);
}

// Statements that ran before the failing one must be undone too. In own_index, statement 1 names
// itself. In constraint and or_rollback, inserting 'A' after 'a' fails the unique constraint on
// tags.name. Even INSERT OR ROLLBACK reports that constraint error and leaves no rows. Every
// transaction-control spelling gets the shared refusal.
INSTANTIATE_TEST_SUITE_P(
    Batches, DbTransactionRollback,
    ::testing::Values(
        Failing{"own_index", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"},
                                 {"sql":"INSERT INTO tags (name) VALUES ($1)", "values":[{"insertIdOf":1}]}])j",
                "insertIdOf(1) refers to a later statement"},
        Failing{"unsupported", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"},
                                   {"sql":"INSERT INTO tags (name) VALUES ($1)", "values":[[1,2]]}])j",
                "unsupported value"},
        Failing{"constraint", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"},
                                  {"sql":"INSERT INTO setups (name) VALUES ('New')"},
                                  {"sql":"INSERT INTO tags (name) VALUES ('A')"}])j",
                "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name"},
        Failing{"syntax", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":"INSER INTO tags"}])j",
                "error returned from database: (code: 1) near \"INSER\": syntax error"},
        // A batch is all or nothing: it cannot end its own transaction early.
        Failing{"commit_inside", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":"COMMIT"},
                                     {"sql":"INSERT INTO tags (name) VALUES ('A')"}])j", kNoTransactionControl},
        Failing{"end", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":" end transaction "}])j",
                kNoTransactionControl},
        Failing{"commit_in_one_text", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a'); /* done */ commit;"}])j",
                kNoTransactionControl},
        Failing{"rollback", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":"ROLLBACK"},
                               {"sql":"INSERT INTO tags (name) VALUES ('b')"}])j", kNoTransactionControl},
        Failing{"begin", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":"BEGIN IMMEDIATE"}])j",
                kNoTransactionControl},
        Failing{"savepoint", R"j([{"sql":"SAVEPOINT s"}, {"sql":"INSERT INTO tags (name) VALUES ('a')"}])j",
                kNoTransactionControl},
        Failing{"release", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":"RELEASE s"}])j",
                kNoTransactionControl},
        Failing{"rollback_to", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":"ROLLBACK TO s"}])j",
                kNoTransactionControl},
        Failing{"or_rollback", R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"},
                                   {"sql":"INSERT OR ROLLBACK INTO tags (name) VALUES ('A')"}])j",
                "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name"}),
    [](const auto& info) { return std::string(info.param.name); });

// A COMMIT prepared outside a batch (by native code on a pooled connection)
// sits in that connection's statement cache; a batch there must refuse it
// all the same.
TEST_F(DbTransaction, TransactionControlCachedOutsideABatchIsRefusedInOne) {
  {
    // The scope ends before the batch runs, so this connection goes back to the pool and the batch
    // may be handed this same connection.
    auto reader = app.app->services().state().get<sql::DatabaseRegistry>().read();
    auto connection = reader.find("sqlite:fernquill.db")->acquire();
    ASSERT_TRUE(connection);
    // BEGIN runs as a script so that the COMMIT run through execute has a transaction to end and
    // succeeds.
    ASSERT_TRUE((*connection)->execute_script("BEGIN"));
    ASSERT_TRUE((*connection)->execute("COMMIT", {}));
  }
  // This is the same batch as the commit_inside case. The refusal must come even when a COMMIT was
  // already prepared on the pool.
  auto result = batch(R"j([{"sql":"INSERT INTO tags (name) VALUES ('a')"}, {"sql":"COMMIT"},
                           {"sql":"INSERT INTO tags (name) VALUES ('A')"}])j");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNoTransactionControl);
  EXPECT_EQ(scalar(*journal(), "SELECT count(*) FROM tags"), 0);
  // A later batch must still succeed, showing the refused one left no transaction open on its
  // connection.
  auto next = batch(R"j([{"sql":"INSERT INTO tags (name) VALUES ('b')"}])j");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(scalar(*journal(), "SELECT count(*) FROM tags"), 1);
}

// An empty array commits nothing and returns []. An UPDATE still yields one integer entry, so each
// statement gets an id slot whether or not it inserts.
TEST_F(DbTransaction, EmptyBatchAndNonInsertIds) {
  auto empty = batch("[]");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dump(), "[]");
  auto update = batch(R"j([{"sql":"UPDATE settings SET value = 'dark' WHERE key = 'theme'"}])j");
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->size(), 1u);
  EXPECT_TRUE((*update)[0].is_number_integer());
}

struct Reading {
  const char* name;
  const char* body;  // the call's JSON text
  const char* error;  // empty: read normally
};

class DbTransactionReader : public DbTransaction, public ::testing::WithParamInterface<Reading> {};

// The body is raw text, not built JSON, so repeated keys and odd shapes reach the command's own
// reader unchanged.
TEST_P(DbTransactionReader, ReadsOrRefusesTheWholeArgument) {
  CommandCall call;
  call.name = "db_transaction";
  call.body = GetParam().body;
  auto result = app.call(std::move(call));
  // An empty error means the call must succeed. Otherwise nothing may have run, and tags stays
  // empty even when an earlier statement in the array was valid, as in missing_sql and
  // repeated_key.
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(result) << result.error();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_EQ(scalar(*journal(), "SELECT count(*) FROM tags"), 0) << "nothing ran";
  }
}

// A statement is either an object with sql and optional values, where unknown keys are ignored, or
// an array of one or two elements [sql, values]. Arrays of length 0 and 3 are refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DbTransactionReader,
    ::testing::Values(
        Reading{"extra_keys", R"j({"statements":[{"sql":"INSERT INTO tags (name) VALUES ($1)","values":["a"],"why":"x"}]})j", ""},
        Reading{"array_forms", R"j({"statements":[["INSERT INTO tags (name) VALUES ('a')"],["INSERT INTO tags (name) VALUES ($1)",["b"]]]})j", ""},
        Reading{"missing", R"j({})j", "command db_transaction missing required key statements"},
        Reading{"missing_sql", R"j({"statements":[{"sql":"INSERT INTO tags (name) VALUES ('a')"},{"values":[]}]})j",
                "invalid args `statements` for command `db_transaction`: missing field `sql`"},
        Reading{"repeated_key", R"j({"statements":[{"sql":"INSERT INTO tags (name) VALUES ('a')","sql":"SELECT 1"}]})j",
                "invalid args `statements` for command `db_transaction`: duplicate field `sql`"},
        Reading{"null_values", R"j({"statements":[{"sql":"SELECT 1","values":null}]})j",
                "invalid args `statements` for command `db_transaction`: invalid type: null, expected a sequence"},
        Reading{"sql_not_text", R"j({"statements":[{"sql":5}]})j",
                "invalid args `statements` for command `db_transaction`: invalid type: integer `5`, expected a string"},
        Reading{"empty_array", R"j({"statements":[[]]})j",
                "invalid args `statements` for command `db_transaction`: invalid length 0, expected struct Statement with 2 elements"},
        Reading{"long_array", R"j({"statements":[["SELECT 1",[],3]]})j",
                "invalid args `statements` for command `db_transaction`: invalid length 3, expected struct Statement with 2 elements"},
        Reading{"not_a_statement", R"j({"statements":["SELECT 1"]})j",
                "invalid args `statements` for command `db_transaction`: invalid type: string \"SELECT 1\", expected struct Statement"}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts are bound from the request's own text: escapes unescaped, a NUL
// kept, numbers past 64 bits and a byte order mark read as the shared
// reader reads them; what is not JSON is refused before anything runs.
TEST_F(DbTransaction, ValuesAreReadStraightFromTheRequestText) {
  // stored holds the expected probe rows as a JSON array, or the error text; its first character
  // '[' tells which.
  struct Case {
    const char* name;
    std::string body;
    const char* stored;  // JSON of the probe rows, or the error text
  };
  // insert stops right after "values": so that each case appends its own values array and closing
  // brackets.
  const std::string insert = R"j({"statements":[{"sql":"CREATE TABLE probe (a, b)"},
      {"sql":"INSERT INTO probe (a, b) VALUES ($1, $2)","values":)j";
  // In past_64_bits, both numbers are outside the int64 and uint64 ranges and come back as
  // doubles. not_json leaves off the final closing brace. byte_order_mark puts a UTF-8 BOM before
  // the body.
  const Case cases[] = {
      {"escapes", insert + R"j(["q\"\\\u00e9\n\ud83d\ude00", "tab\there"]}]})j",
       R"j([{"a":"q\"\\é\n😀","b":"tab\there"}])j"},
      {"nul", insert + R"j(["a\u0000b", 1]}]})j", R"j([{"a":"a\u0000b","b":1.0}])j"},
      {"past_64_bits", insert + R"j([18446744073709551616, -9223372036854775809]}]})j",
       R"j([{"a":1.8446744073709552e19,"b":-9.223372036854776e18}])j"},
      {"byte_order_mark", "\xEF\xBB\xBF" + insert + R"j(["x", 2]}]})j", R"j([{"a":"x","b":2.0}])j"},
      {"not_json", insert + R"j(["x", 2]}])j", "The command's arguments are not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)journal()->execute_script("DROP TABLE IF EXISTS probe");
    CommandCall call;
    call.name = "db_transaction";
    call.body = c.body;
    auto result = app.call(std::move(call));
    if (c.stored[0] == '[') {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(rows(*journal(), "SELECT a, b FROM probe"), Json::parse(c.stored));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.stored);
    }
  }
}

// A page that loads the journal while a batch runs on it keeps the pool the
// batch holds, and does not wait for it.
TEST_F(DbTransaction, LoadingTheOpenJournalKeepsItsPool) {
  // The pool is looked up by its database URL and kept here, so after the reload the test can
  // check that it is the same object.
  auto& registry = app.app->services().state().get<sql::DatabaseRegistry>();
  const auto pool = registry.read().find("sqlite:fernquill.db");
  ASSERT_TRUE(pool);
  std::future<CommandResult> reload;
  {
    // Holding a registry read guard and a pooled connection stands in for a batch in progress.
    auto batch_in_progress = registry.read();
    auto connection = pool->acquire();
    ASSERT_TRUE(connection);
    // The load runs on another thread. If it waited on the held guard or connection, it could not
    // finish before this scope ends, and wait_for would report a timeout after 60 seconds.
    reload = std::async(std::launch::async, [this] { return app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}}); });
    EXPECT_EQ(reload.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the load waited for the batch";
    // The batch's pool still lends connections.
    EXPECT_TRUE(pool->acquire());
  }
  // Once the guards are released, the load must have succeeded and the registry must still hold
  // the very same pool object.
  EXPECT_TRUE(reload.get());
  EXPECT_EQ(registry.read().find("sqlite:fernquill.db"), pool);
}

}  // namespace
}  // namespace fq

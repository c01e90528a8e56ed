// The SQL layer and its plug-in on real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "platform/json_strict.hpp"
#include "platform/sql/file_access.hpp"
#include "platform/sql/pool.hpp"
#include "platform/sql/registry.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq::sql {
namespace {

using fq::testing::rows;
using fq::testing::scalar;

// The connection string for the journal's database, which is stored as fernquill.db in the app's
// data folder.
constexpr const char* kDb = "sqlite:fernquill.db";

class SqlPlugin : public ::testing::Test {
 protected:
  // Each test starts with the database loaded; the tests use its tags, settings and rules tables.
  void SetUp() override { ASSERT_TRUE(app.call("plugin:sql|load", {{"db", kDb}})); }
  CommandResult select(const std::string& query, Json values = Json::array()) {
    return app.call("plugin:sql|select", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  CommandResult execute(const std::string& query, Json values = Json::array()) {
    return app.call("plugin:sql|execute", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  static Json answer(const CommandResult& result) { return Json::parse(answer_text(*result)); }
  // Why the call was refused; "answered" when it was not.
  static OrderedJson refusal(const CommandResult& result) { return result ? OrderedJson("answered") : result.error(); }
  fq::testing::TestApp app;
};

TEST_F(SqlPlugin, SelectAnswersRowObjectsInColumnOrder) {
  // $2 comes before $1 in the text, so values bind by number rather than by position. "é" passes
  // through unchanged, the quote and the newline are escaped, and the 0xFF byte of the cast blob
  // becomes U+FFFD.
  auto result = select("SELECT $2 AS b, $1 AS a, 7 AS i, NULL AS n, x'00ff' AS blob, 'é\"\n' AS t, "
                       "CAST(x'ff41' AS TEXT) AS bad",
                       {"one", 2});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(answer_text(*result),
            R"j([{"b":2,"a":"one","i":7,"n":null,"blob":[0,255],"t":"é\"\n","bad":"�A"}])j");
}

TEST_F(SqlPlugin, RealsAnswerInTheirShortestRoundTripForm) {
  // 1e21 and 1e16 come out in exponent form while 1e15 is written in full, 100.0 becomes 100, -0.0
  // keeps its sign, and 9e999 overflows to infinity and becomes null.
  auto result = select(
      "SELECT 0.1 AS a, 2000.25 AS b, 1e21 AS c, 1e-7 AS d, 100.0 AS e, -0.0 AS f, 123456789012345680.0 AS g, "
      "1.0 / 3 AS h, 1e16 AS i, 1e15 AS j, 9e999 AS inf");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(answer_text(*result),
            R"j([{"a":0.1,"b":2000.25,"c":1e+21,"d":1e-07,"e":100,"f":-0,"g":1.2345678901234568e+17,)j"
            R"j("h":0.3333333333333333,"i":1e+16,"j":1000000000000000,"inf":null}])j");
}

// The hosts leave a statement's JSON text to the plug-in, which binds its
// values straight from it: it answers and refuses exactly as the same
// arguments handed over as a value do.
TEST_F(SqlPlugin, StatementsReadFromTheirTextAnswerAsFromTheirArguments) {
  ASSERT_TRUE(execute("CREATE TABLE probe (a, b, c)"));
  auto last_probe = [this] { return answer(select("SELECT * FROM probe ORDER BY rowid DESC LIMIT 1")); };
  // A fragment shared by the three INSERT texts; each text below adds its own "values" member.
  const std::string insert = R"j("db":"sqlite:fernquill.db","query":"INSERT INTO probe (a, b, c) VALUES ($1, $2, $3)")j";
  // The texts cover escapes and 2^64, which is too big for an integer and is stored as a real;
  // arrays, objects and true, which are stored as JSON text; a repeated "values" key, where the
  // last one wins; wrong member types; a missing or unknown db; and a body that is not an object.
  const std::string texts[] = {
      "{" + insert + R"j(,"values":["q\"\\\u00e9\n\u0000z", 18446744073709551616, 2.5]})j",
      "{" + insert + R"j(,"values":[true, [1, {"k": null}], {"b": [false]}]})j",
      "{" + insert + R"j(,"values":[null, -7, "x"],"values":["last", "of", "repeated"]})j",
      R"j({"db":"sqlite:fernquill.db","query":"SELECT a, b, c, typeof(b) AS kind FROM probe ORDER BY rowid"})j",
      R"j({"db":"sqlite:fernquill.db","query":"SELECT $1 AS one","values":null})j",
      R"j({"db":"sqlite:fernquill.db","query":"SELECT 1","values":"no list"})j",
      R"j({"db":"sqlite:fernquill.db","query":5})j",
      R"j({"db":null,"query":"SELECT 1"})j",
      R"j({"query":"SELECT 1"})j",
      R"j({"db":"sqlite:other.db","query":"SELECT 1"})j",
      R"j(["not", "an", "object"])j",
  };
  for (const char* command : {"plugin:sql|execute", "plugin:sql|select"}) {
    for (const auto& text : texts) {
      SCOPED_TRACE(fmt::format("{} {}", command, text));
      const bool writes = text.find("INSERT") != std::string::npos;
      // INSERT texts go only to execute and the others only to select, so each text runs under one
      // command.
      if (writes != (std::string_view(command) == "plugin:sql|execute")) continue;
      auto parsed = read_json_document(text);
      ASSERT_TRUE(parsed);
      CommandCall from_text;
      from_text.name = command;
      from_text.body = text;
      auto read = app.call(std::move(from_text));
      Json written;
      // The row written from the text is read and then deleted, so the call from arguments writes
      // it again, and the two rows are compared.
      if (writes && read) {
        written = last_probe();
        ASSERT_TRUE(execute("DELETE FROM probe WHERE rowid = (SELECT max(rowid) FROM probe)"));
      }
      // The same statement again, from its arguments.
      auto again = app.call(command, parsed->value.is_object() ? parsed->value : Json::object());
      ASSERT_EQ(bool(read), bool(again)) << (read ? again.error() : read.error());
      if (!read) EXPECT_EQ(read.error(), again.error());
      else if (writes) EXPECT_EQ(written, last_probe());
      else EXPECT_EQ(answer_text(*read), answer_text(*again));
    }
  }
  // Each INSERT text leaves one row (its first copy was deleted), so three rows remain, in the
  // order of the texts.
  EXPECT_EQ(rows(*fq::testing::open_file(app.data_dir() / "fernquill.db"), "SELECT a, b, c FROM probe ORDER BY rowid"),
            Json::parse(R"j([{"a":"q\"\\é\n\u0000z","b":1.8446744073709552e19,"c":2.5},
                             {"a":"true","b":"[1,{\"k\":null}]","c":"{\"b\":[false]}"},
                             {"a":"last","b":"of","c":"repeated"}])j"));
  // Truncated JSON is refused with a fixed message before any statement is looked at.
  auto broken = app.call([] {
    CommandCall call;
    call.name = "plugin:sql|select";
    call.body = R"j({"db":"sqlite:fernquill.db","query":"SELECT 1")j";
    return call;
  }());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "The command's arguments are not JSON");
}

// Binding by name looks each slot's number up once per prepared statement;
// the import writes 400 rows of 8 values per statement.
TEST_F(SqlPlugin, ThousandsOfPlaceholdersInAnyOrderBindToTheirValues) {
  ASSERT_TRUE(execute("CREATE TABLE wide (c1, c2, c3, c4, c5, c6, c7, c8)"));
  // 400 rows of 8 values each.
  constexpr int kValues = 3200;
  // Placeholders in the text from $3200 down to $1.
  std::string sql = "INSERT INTO wide VALUES ";
  for (int row = 0; row < kValues / 8; ++row) {
    sql += row ? ", (" : "(";
    // Row r, column k gets $(3200 - 8r - k), so the first row holds $3200 to $3193 and the last
    // row holds $8 to $1.
    for (int k = 0; k < 8; ++k) sql += fmt::format("{}${}", k ? ", " : "", kValues - row * 8 - k);
    sql += ")";
  }
  for (int round = 0; round < 2; ++round) {  // the second round finds the statement in the cache
    SCOPED_TRACE(round);
    ASSERT_TRUE(execute("DELETE FROM wide"));
    Json values = Json::array();
    for (int n = 1; n <= kValues; ++n) {
      // Every seventh value is text and the rest are integers; the round number changes every
      // value, so the statement found in the cache must bind the new values.
      if (n % 7 == 0) values.push_back(fmt::format("t{}", n + round));
      else values.push_back(n * 10 + round);
    }
    auto inserted = execute(sql, values);
    ASSERT_TRUE(inserted) << inserted.error();
    auto stored = answer(select("SELECT * FROM wide ORDER BY rowid"));
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kValues / 8));
    int position = 0;
    for (const auto& row : stored) {
      for (const char* column : {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}) {
        // Cell p in storage order holds $(3200 - p), whose value is values[n - 1]; e.g. p = 0 is
        // $3200, which is values[3199].
        const int n = kValues - position++;
        EXPECT_EQ(row[column], values[n - 1]) << "$" << n;
      }
    }
  }
}

TEST_F(SqlPlugin, PageValuesBindNullRealTextAndJson) {
  // The integer 3 is bound as a real, true as the text "true" and an object as its JSON text.
  auto result = select("SELECT typeof($1) AS a, typeof($2) AS b, $3 AS c, $4 AS d, $5 AS e",
                       {nullptr, 3, "x", true, Json{{"k", 1}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(answer(result), Json::parse(R"j([{"a":"null","b":"real","c":"x","d":"true","e":"{\"k\":1}"}])j"));
}

TEST_F(SqlPlugin, ExecuteAnswersRowsAffectedAndLastInsertId) {
  // The answer is [rows affected, last insert id]; with tags empty at load, the two rows get ids 1
  // and 2.
  auto inserted = execute("INSERT INTO tags (name) VALUES ($1), ($2)", {"a", "b"});
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_EQ(answer(inserted), Json::parse("[2,2]"));
  auto created = execute("CREATE TABLE probe (x)");
  ASSERT_TRUE(created);
  // A CREATE statement affects no rows.
  EXPECT_EQ(answer(created)[0], 0);
  // The unique constraint on tags.name rejects 'A' when 'a' is already present.
  auto refused = execute("INSERT INTO tags (name) VALUES ('A')");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name");
  // VACUUM INTO runs outside any transaction.
  const auto copy = app.data_dir() / "copy.db";
  // A bound file name is allowed for VACUUM INTO, and the copy in the data folder holds the two
  // tags.
  ASSERT_TRUE(execute("VACUUM INTO $1", {copy.string()}));
  EXPECT_EQ(scalar(*fq::testing::open_file(copy), "SELECT count(*) FROM tags"), 2);
  EXPECT_TRUE(execute("VACUUM"));
}

// A page's statement runs in a transaction of its own: one that would begin
// a transaction of the page's is refused, so no later statement is swallowed
// by a transaction nobody commits.
TEST_F(SqlPlugin, APageCannotLeaveATransactionOpen) {
  // The refused BEGIN leaves no transaction behind, so the next insert commits and is seen from a
  // separate connection.
  auto begun = execute("BEGIN");
  ASSERT_FALSE(begun);
  EXPECT_THAT(begun.error().get<std::string>(), ::testing::HasSubstr("transaction"));
  ASSERT_TRUE(execute("INSERT INTO tags (name) VALUES ('kept')"));
  auto db = fq::testing::open_file(app.data_dir() / "fernquill.db");
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM tags"), 1);
}

TEST_F(SqlPlugin, LoadCloseAndUnknownDatabases) {
  // Only the configured database may be loaded, and the refusal comes before any file is created.
  auto other = app.call("plugin:sql|load", {{"db", "sqlite:other.db"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "database sqlite:other.db is not allowed");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "other.db"));

  // close answers true; after it, both statements and a second close report that the database is
  // not loaded.
  auto closed = app.call("plugin:sql|close", {{"db", kDb}});
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, true);
  auto after = select("SELECT 1");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "database sqlite:fernquill.db not loaded");
  EXPECT_EQ(app.call("plugin:sql|close", {{"db", kDb}}).error(), "database sqlite:fernquill.db not loaded");
}

// A file name in SQL is outside input: ATTACH and VACUUM INTO reach only
// the data folder and the backups folder, whatever way the name is written.
TEST_F(SqlPlugin, SqlOpensFilesOnlyInsideTheJournalsFolders) {
  const auto data = app.data_dir();
  const auto backups = app.root.path() / "home" / "Documents" / "Fern Quill Backups";
  const auto outside = app.root.path() / "elsewhere";
  std::filesystem::create_directories(backups);
  std::filesystem::create_directories(outside);
  // A folder link from the data folder to the outside, and a file link whose target does not exist
  // yet.
  std::filesystem::create_directory_symlink(outside, data / "link-to-elsewhere");
  std::filesystem::create_symlink(outside / "not-yet.db", data / "dangling.db");
  auto quoted = [](const std::filesystem::path& path) { return sql_text_literal(path.string()); };
  const std::string refused_outside = "SQL may only open database files inside the journal's folders, not ";

  struct Case {
    std::string name;
    std::string sql;
    Json values;
    std::string error;  // empty: allowed
    // A path that a refused statement must not have created.
    std::filesystem::path must_not_exist;
  };
  // ATTACH needs a literal name; a bound name or an expression is refused with its own message.
  // VACUUM INTO evaluates its expression first, so the refusal names the joined path. URIs, "..",
  // links, dangling links and relative names are all resolved or refused before anything is
  // opened.
  const Case cases[] = {
      {"attach outside", fmt::format("ATTACH {} AS ev", quoted(outside / "a.db")), {},
       refused_outside + (outside / "a.db").string(), outside / "a.db"},
      {"attach bound", "ATTACH $1 AS ev", {(outside / "b.db").string()},
       "ATTACH needs its file name written as a quoted text", outside / "b.db"},
      {"attach an expression", fmt::format("ATTACH {} || 'c.db' AS ev", quoted(outside.string() + "/")), {},
       "ATTACH needs its file name written as a quoted text", outside / "c.db"},
      {"attach a URI with options", fmt::format("ATTACH 'file:{}?mode=rwc' AS ev", (outside / "u.db").string()), {},
       fmt::format("SQL may not open URI file names: file:{}?mode=rwc", (outside / "u.db").string()), outside / "u.db"},
      {"attach through ..", fmt::format("ATTACH {} AS ev", quoted(data / ".." / "elsewhere" / "d.db")), {},
       refused_outside + (data / ".." / "elsewhere" / "d.db").string(), outside / "d.db"},
      {"attach through a link", fmt::format("ATTACH {} AS ev", quoted(data / "link-to-elsewhere" / "e.db")), {},
       refused_outside + (data / "link-to-elsewhere" / "e.db").string(), outside / "e.db"},
      {"attach a dangling link", fmt::format("ATTACH {} AS ev", quoted(data / "dangling.db")), {},
       refused_outside + (data / "dangling.db").string(), outside / "not-yet.db"},
      {"attach relative to the working folder", "ATTACH 'relative.db' AS ev", {},
       refused_outside + "relative.db", std::filesystem::current_path() / "relative.db"},
      {"vacuum into outside", fmt::format("VACUUM INTO {}", quoted(outside / "v.db")), {},
       refused_outside + (outside / "v.db").string(), outside / "v.db"},
      {"vacuum into bound", "VACUUM INTO $1", {(outside / "w.db").string()}, refused_outside + (outside / "w.db").string(),
       outside / "w.db"},
      {"vacuum into an expression", fmt::format("VACUUM INTO {} || 'x.db'", quoted(outside.string() + "/")), {},
       refused_outside + (outside / "x.db").string(), outside / "x.db"},
      {"vacuum into a URI", "VACUUM INTO $1", {fmt::format("file:{}?vfs=unix-none", (outside / "y.db").string())},
       fmt::format("SQL may not open URI file names: file:{}?vfs=unix-none", (outside / "y.db").string()),
       outside / "y.db"},
      {"temporary files elsewhere", fmt::format("PRAGMA temp_store_directory = {}", quoted(outside)), {},
       "PRAGMA temp_store_directory cannot be set", {}},
      {"attach in the data folder", fmt::format("ATTACH {} AS ok; DETACH ok", quoted(data / "copy.db")), {}, "", {}},
      {"attach in a subfolder", fmt::format("ATTACH {} AS ok; DETACH ok", quoted(data / "accounts" / "x.db")), {},
       "", {}},
      {"attach in memory", "ATTACH ':memory:' AS ok; DETACH ok", {}, "", {}},
      {"vacuum into the backups folder", "VACUUM INTO $1", {(backups / "b.db").string()}, "", {}},
      {"vacuum into the data folder", "VACUUM INTO $1", {(data / "pre.db").string()}, "", {}},
  };
  // The subfolder must exist for the attach inside it; the x.db file within it need not exist.
  std::filesystem::create_directories(data / "accounts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = execute(c.sql, c.values.is_null() ? Json::array() : c.values);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.must_not_exist));
    }
  }
  // No refused case left any file behind outside.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  // The copy made into the backups folder is a full database, with its 6 rows in rules.
  EXPECT_EQ(scalar(*fq::testing::open_file(backups / "b.db"), "SELECT count(*) FROM rules"), 6);

  auto extension = select("SELECT load_extension('/nowhere/x')");
  ASSERT_FALSE(extension);
  EXPECT_EQ(extension.error(), "SQL may not call load_extension()");
}

// fts3_tokenizer(name, pointer) points a tokenizer at any address, which the
// next full-text table of that tokenizer calls; fts3_tokenizer(name) tells a
// library address. No connection lets SQL do either, and a page may call no
// function off SQLite's pure ones on any road: with its arguments bound,
// fts3_tokenizer works whatever the switch says. Each call here that is not
// refused points 'simple' back at itself.
TEST_F(SqlPlugin, NoSqlReachesAnFts3TokenizersPointer) {
  // Points 'simple' at its own current address, so the tokenizer is left unchanged even if the
  // statement runs.
  const std::string repoint = "SELECT fts3_tokenizer('simple', fts3_tokenizer('simple'))";
  {
    // A connection opened directly, with default options, answers null for the one-argument form
    // and fails on the two-argument form.
    auto own = Connection::open({.file = app.data_dir() / "own.db"});
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(scalar(**own, "SELECT typeof(fts3_tokenizer('simple'))"), "null");
    auto repointed = (*own)->execute_script(repoint);
    ASSERT_FALSE(repointed);
    EXPECT_THAT(repointed.error(), ::testing::HasSubstr("fts3tokenize disabled"));
  }

  // Borrows from the same registry pool that the page statements use; throws if the pool gives out
  // no connection.
  auto pooled = [this] {
    auto reader = app.app->services().state().get<DatabaseRegistry>().read();
    auto connection = reader.find(kDb)->acquire();
    if (!connection) throw std::runtime_error(connection.error());
    return std::move(*connection);
  };
  // The program's own SQL keeps every function; the same text from a page
  // is refused, also when it finds the statement prepared.
  EXPECT_EQ(scalar(*pooled(), "SELECT sqlite_version() IS NOT NULL"), 1);
  // The program's SQL on its own connection may call sqlite_version(), but the same text from a
  // page is refused.
  EXPECT_EQ(refusal(select("SELECT sqlite_version() IS NOT NULL")), "SQL may not call sqlite_version()");

  struct Case {
    const char* road;
    std::string sql;
    Json values;
  };
  // The page reaches the function through both commands, through bound arguments, through
  // mixed-case names, inside a subquery, inside INSERT ... SELECT and through db_transaction.
  const Case cases[] = {
      {"plugin:sql|select", "SELECT fts3_tokenizer('simple')", Json::array()},
      {"plugin:sql|select", "SELECT hex(fts3_tokenizer($1)) AS address", {"simple"}},
      {"plugin:sql|select", "SELECT * FROM (SELECT Fts3_Tokenizer('simple') AS address)", Json::array()},
      {"plugin:sql|execute", repoint, Json::array()},
      {"plugin:sql|execute", "SELECT fts3_tokenizer($1, fts3_tokenizer($1))", {"simple"}},
      {"plugin:sql|execute", "INSERT INTO tags (name) SELECT hex(fts3_tokenizer('simple'))", Json::array()},
      {"db_transaction", repoint, Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // db_transaction takes a list of statements and no db member.
    auto answer = std::string_view(c.road) == "db_transaction"
                      ? app.call(c.road, {{"statements", {{{"sql", c.sql}, {"values", c.values}}}}})
                      : app.call(c.road, {{"db", kDb}, {"query", c.sql}, {"values", c.values}});
    EXPECT_EQ(refusal(answer), "SQL may not call fts3_tokenizer()") << c.road;
  }
  // The refused INSERT ... SELECT wrote nothing.
  EXPECT_EQ(answer(select("SELECT count(*) AS n FROM tags")), Json::parse(R"([{"n":0}])"));

  // Code a page leaves on its connection runs by the same list, whoever's
  // statement sets it off.
  ASSERT_TRUE(execute("CREATE TEMP TRIGGER repoint AFTER INSERT ON main.tags BEGIN " + repoint + "; END"));
  ASSERT_TRUE(execute("CREATE TEMP VIEW address AS SELECT hex(fts3_tokenizer('simple')) AS address"));
  {
    auto own = pooled();
    // Temp objects belong to one connection, so this only holds if the pool hands back the
    // connection the page just used.
    ASSERT_EQ(scalar(*own, "SELECT count(*) FROM temp.sqlite_master"), 2) << "not the page's connection";
    // The program's own insert fires the page's trigger, and the trigger is refused under the
    // page's rules.
    auto fired = own->execute_script("INSERT INTO tags (name) VALUES ('native')");
    ASSERT_FALSE(fired);
    EXPECT_EQ(fired.error(), "SQL may not call fts3_tokenizer()");
    auto viewed = own->execute_script("SELECT * FROM temp.address");
    ASSERT_FALSE(viewed);
    EXPECT_EQ(viewed.error(), "SQL may not call fts3_tokenizer()");
  }
  // The page's own insert fires the same trigger and is refused; once the trigger is dropped,
  // inserts work again.
  EXPECT_EQ(refusal(execute("INSERT INTO tags (name) VALUES ('page')")), "SQL may not call fts3_tokenizer()");
  ASSERT_TRUE(execute("DROP TRIGGER temp.repoint"));

  // What a re-pointed tokenizer would have crashed on.
  ASSERT_TRUE(execute("CREATE VIRTUAL TABLE temp.notes USING fts4(body, tokenize=simple)"));
  // The fts4 table with the simple tokenizer still works, so the tokenizer's pointer never
  // changed.
  ASSERT_TRUE(execute("INSERT INTO temp.notes (body) VALUES ('gold breaks out')"));
  EXPECT_EQ(answer(select("SELECT count(*) AS n FROM temp.notes")), Json::parse(R"([{"n":1}])"));
}

// The functions the interface's SQL uses, by kind, all run for a page.
TEST_F(SqlPlugin, APageCallsSQLitesPureFunctions) {
  ASSERT_TRUE(execute("INSERT INTO tags (name) VALUES ('a'), ('b')"));
  // With tags 1 and 2, the aggregates case adds 1 + 2 + 1 + 2 + 3 + 1.5 = 10.5. The text case
  // joins XA, usd, ab, 05, !, +, integer, 3, 2 and 3.0. The math case adds 2 + 3 + 2 + 4 - 1 = 10,
  // and the window rows give 0 and 1.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT group_concat(name, char(31)) = 'a' || char(31) || 'b' AS ok FROM tags", "core"},
      {"SELECT COALESCE(SUM(id = 1), 0) + COUNT(*) + MIN(id) + MAX(id) + total(id) + avg(id) = 10.5 AS ok FROM tags",
       "aggregates"},
      {"SELECT substr(upper(trim(' xau ')), 1, 2) || lower('USD') || replace('a-b', '-', '') || printf('%02d', 5) ||"
       " ifnull(NULL, '!') || iif(instr('ab', 'b'), '+', '-') || typeof(1) || length('abc') || abs(-2) || round(2.5)"
       " = 'XAusdab05!+integer323.0' AS ok",
       "text"},
      {"SELECT datetime('now') IS NOT NULL AND date('2026-01-05') = '2026-01-05' AND"
       " strftime('%s', '2026-01-05') = '1767571200' AND unixepoch('2026-01-05') = 1767571200 AND"
       " julianday('2026-01-05') > 0 AND time('10:00') = '10:00:00' AS ok",
       "date and time"},
      {"SELECT json_extract('{\"a\":[1,2]}', '$.a[1]') = 2 AND '{\"a\":3}' ->> 'a' = 3 AND"
       " json_array_length(json_group_array(name)) = 2 AND json_valid(json_object('k', 1)) AS ok FROM tags",
       "json"},
      {"SELECT sum(n) = 1 AS ok FROM (SELECT row_number() OVER (ORDER BY id) + ifnull(lag(id) OVER (ORDER BY id), 0)"
       " - rank() OVER (ORDER BY id) AS n FROM tags)",
       "window"},
      {"SELECT floor(2.5) + ceil(2.5) + sqrt(4) + pow(2, 2) + sign(-1) = 10 AS ok", "math"},
      {"SELECT count(*) = 2 AS ok FROM json_each('[1, 2]')", "table-valued"},
  };
  for (const auto& [query, kind] : cases) {
    SCOPED_TRACE(kind);
    auto read = select(query);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(answer(read), Json::parse(R"([{"ok":1}])"));
  }
  // And in what a page writes.
  ASSERT_TRUE(execute("INSERT INTO settings (key, value) SELECT 'probe', datetime('now') || hex(zeroblob(1))"));
}

// The restore's road: a copy in the data folder, attached by its written-out
// name on a connection of the journal's pool, read in one transaction.
TEST_F(SqlPlugin, ACopyInTheDataFolderCanBeAttachedAndRead) {
  ASSERT_TRUE(execute("INSERT INTO tags (name) VALUES ('kept')"));
  const auto copy = app.data_dir() / "restore-copy.db";
  ASSERT_TRUE(execute("VACUUM INTO $1", {copy.string()}));
  ASSERT_TRUE(execute("DELETE FROM tags"));
  auto reader = app.app->services().state().get<DatabaseRegistry>().read();
  auto connection = reader.find(kDb)->acquire();
  ASSERT_TRUE(connection);
  // The name is written out as a literal so that it can be checked, and it lies in the data
  // folder, so the ATTACH is allowed.
  ASSERT_TRUE((*connection)->execute_script(fmt::format("ATTACH {} AS backup", sql_text_literal(copy.string()))));
  {
    // The transaction takes over the loan; when it is destroyed after commit, the connection goes
    // back to the pool.
    auto transaction = Transaction::begin(std::move(*connection));
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(transaction->connection().execute_script("INSERT INTO tags SELECT * FROM backup.tags"));
    ASSERT_TRUE(transaction->commit());
  }
  // Only the row copied back from the attached copy is present.
  EXPECT_EQ(answer(select("SELECT name FROM tags")), Json::parse(R"([{"name":"kept"}])"));
}

// A file from outside holds code: a trigger, a view, a generated column, and
// a schema that can be rewritten. Opened as such, nothing of it runs, and
// opened as the program's own file all of it does.
TEST(SqlFileFromOutside, RunsNothingTheFileStores) {
  fq::testing::TempDir dir;
  const auto file = dir.path() / "outside.db";
  // The file is made through the test helper's own connection, with a trigger and a view stored in
  // it.
  fq::testing::exec(*fq::testing::open_file(file),
                    "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); CREATE TABLE marks (m);"
                    "CREATE TRIGGER mark AFTER UPDATE ON t BEGIN INSERT INTO marks VALUES (NEW.v); END;"
                    "CREATE VIEW v AS SELECT 'from the view' AS m;"
                    "INSERT INTO t VALUES (1, 'a');");
  // Opened untrusted, the trigger does not fire, the view fails and writes to sqlite_master are
  // refused; opened trusted, all three work.
  for (const bool untrusted : {false, true}) {
    auto opened = Connection::open({.file = file, .create_if_missing = false, .untrusted = untrusted});
    ASSERT_TRUE(opened) << opened.error();
    Connection& db = **opened;
    EXPECT_TRUE(db.execute_script("UPDATE t SET v = 'b'")) << untrusted;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM marks"), untrusted ? 0 : 1) << untrusted;
    EXPECT_EQ(static_cast<bool>(db.execute_script("SELECT * FROM v")), !untrusted) << untrusted;
    (void)db.execute_script("PRAGMA writable_schema = ON");
    EXPECT_EQ(static_cast<bool>(db.execute_script("UPDATE sqlite_master SET sql = sql WHERE name = 't'")), !untrusted)
        << untrusted;
    (void)db.execute_script("PRAGMA writable_schema = OFF");
    // What stays allowed: the drops that take the code away.
    EXPECT_TRUE(db.execute_script("DROP TRIGGER mark; DROP VIEW v")) << untrusted;
    // Restores the trigger and the view and clears marks, so the second pass starts from the same
    // file as the first.
    fq::testing::exec(db, "CREATE TRIGGER mark AFTER UPDATE ON t BEGIN INSERT INTO marks VALUES (NEW.v); END;"
                          "CREATE VIEW v AS SELECT 'from the view' AS m; DELETE FROM marks");
  }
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
    // Every pooled connection enforces foreign keys, has the default 5000 ms busy timeout, and
    // uses the WAL mode set when the pool created the file.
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
    // With one connection allowed and it on loan, the second acquire waits the full 100 ms and
    // then fails.
    auto none = pool->acquire();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "pool timed out while waiting for an open connection");
  }
  auto pool_long = open(1, std::chrono::milliseconds(10'000));
  auto held = std::make_optional(*pool_long->acquire());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Releasing the loan from another thread gives the connection back and wakes the waiting
    // acquire, which takes it; no second connection is opened.
    held.reset();
  });
  auto next = pool_long->acquire();
  release.join();
  EXPECT_TRUE(next);
  EXPECT_EQ(pool_long->open_connections(), 1u);
}

// Statements are prepared once per connection: calls one at a time must keep
// the warm connection, not walk through every one the pool has opened.
TEST_F(SqlPool, OneCallerAtATimeKeepsTheConnectionItGaveBack) {
  auto pool = open(4, std::chrono::milliseconds(1000));
  Connection* last = nullptr;
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    auto c = pool->acquire();
    ASSERT_TRUE(a && b && c);
    last = &**a;
  }  // given back in reverse: a last
  ASSERT_EQ(pool->open_connections(), 3u);
  for (int call = 0; call < 5; ++call) {
    auto next = pool->acquire();
    ASSERT_TRUE(next);
    // Each loan goes back before the next acquire, so the newest idle connection, a, is handed out
    // every time.
    EXPECT_EQ(&**next, last) << "call " << call;
  }
}

TEST_F(SqlPool, ConnectionsIdleTooLongAreClosed) {
  auto pool = Pool::open(PoolOptions{.file = dir.path() / "p.db", .max_connections = 3,
                                     .acquire_timeout = std::chrono::milliseconds(1000),
                                     .idle_timeout = std::chrono::milliseconds(30)});
  ASSERT_TRUE(pool);
  {
    auto a = (*pool)->acquire();
    auto b = (*pool)->acquire();
    ASSERT_TRUE(a && b);
  }
  // After 60 ms both idle connections are past the 30 ms limit; acquire closes them one by one and
  // opens a fresh one.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  auto fresh = (*pool)->acquire();
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*pool)->open_connections(), 1u);
}

TEST_F(SqlPool, AnUncommittedTransactionRollsBack) {
  auto pool = open(2, std::chrono::milliseconds(1000));
  // The temporary loan goes back at the end of the full expression, freeing the connection for the
  // transaction.
  ASSERT_TRUE((*pool->acquire())->execute_script("CREATE TABLE t (x)"));
  {
    auto transaction = Transaction::begin(*pool->acquire());
    ASSERT_TRUE(transaction);
    const Value one[] = {std::int64_t{1}};
    ASSERT_TRUE(transaction->connection().execute("INSERT INTO t VALUES ($1)", one));
  }
  // The transaction was dropped without commit, so its insert was rolled back.
  EXPECT_EQ(scalar(**pool->acquire(), "SELECT count(*) FROM t"), 0);
}

}  // namespace
}  // namespace fq::sql

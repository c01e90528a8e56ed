// How a restore copies each table: the constraint texts it checks the copy's
// rows against, and which tables may take whole records.
#include <gtest/gtest.h>

#include <set>

#include "restore/row_checks.hpp"
#include "restore/table_copies.hpp"
#include "support/journal_files.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::exec;

TEST(CheckClausesTest, FindsEveryCheckAndNothingInsideTextsOrComments) {
  struct Case {
    const char* sql;
    std::vector<std::string> checks;
  };
  const std::vector<Case> cases = {
      {"CREATE TABLE t (a TEXT NOT NULL CHECK (a IN ('M5','H1')), b INT)", {"a IN ('M5','H1')"}},
      {"CREATE TABLE t (a, CONSTRAINT positive CHECK(a > 0), check ((a + (1)) < 9))", {"a > 0", "(a + (1)) < 9"}},
      {"CREATE TABLE t (a TEXT DEFAULT 'CHECK (1)' CHECK (a <> 'it''s )'))", {"a <> 'it''s )'"}},
      {"CREATE TABLE t (\"check\" INT, [check] INT, checked INT, rechecks INT)", {}},
      {"CREATE TABLE t (a INT -- CHECK (a)\n, b INT /* CHECK (b) */ CHECK /* why */ (b))", {"b"}},
  };
  // The SQL is streamed into the failure message so a broken case can be told apart from the
  // others.
  for (const Case& c : cases) EXPECT_EQ(check_clauses(c.sql), c.checks) << c.sql;
}

// A journal with the scratch copy attached, as the restore has them; the
// plan is the statement each table is filled with.
struct AttachedCopy {
  // dir is declared before both connections, so it is built first and destroyed last, and each
  // connection closes before its temporary folder is removed.
  testing::TempDir dir;
  std::unique_ptr<sql::Connection> live = testing::make_journal_file(dir.path() / "fernquill.db", 7);
  std::unique_ptr<sql::Connection> copy = testing::make_journal_file(dir.path() / "restore.db", 7);
  // This set accumulates across calls to plan() and is never cleared.
  std::set<std::string> referenced;  // found by plan()

  // Maps each table to the statement that fills it, or to nullopt when the copy has no such table.
  std::map<std::string, std::optional<std::string>> plan() {
    // After this reset, copy is null: any writes to the scratch file through copy must happen
    // before plan() is called.
    copy.reset();
    exec(*live, "ATTACH DATABASE '" + (dir.path() / "restore.db").string() + "' AS restore");
    // plan_table_copies works through live, which now sees both main and restore.
    auto copies = plan_table_copies(*live);
    EXPECT_TRUE(copies) << copies.error();
    std::map<std::string, std::optional<std::string>> by_table;
    for (const auto& table : *copies) {
      // rows_are_sound opens the scratch file by its path. Its verdict decides whether insert
      // yields SELECT * or an explicit column list.
      by_table[table.table] = table.insert(rows_are_sound(dir.path() / "restore.db", table));
      if (table.referenced) referenced.insert(table.table);
    }
    return by_table;
  }
};

// SELECT * is the whole-record form; it is only expected when the copy's candle rows pass the
// checks.
constexpr const char* kWholeCandles = "INSERT INTO main.\"candles\" SELECT * FROM restore.\"candles\"";

TEST(PlanTableCopiesTest, WholeRecordsOnlyForTablesWithoutIndexesWhoseRowsPassTheChecks) {
  AttachedCopy sound;
  exec(*sound.copy, "INSERT INTO candles VALUES ('XAUUSD', 'H1', 1, 1, 2, 0.5, 1.5, NULL)");
  auto plan = sound.plan();
  EXPECT_EQ(plan.size(), 13u);
  EXPECT_EQ(sound.referenced, (std::set<std::string>{"rules", "screenshots", "setups", "tags", "trades"}));
  EXPECT_EQ(plan["candles"], kWholeCandles);
  EXPECT_EQ(plan["rules"], "INSERT INTO main.\"rules\" SELECT * FROM restore.\"rules\"");
  // Their indexes would be copied as they stand.
  EXPECT_EQ(plan["screenshots"],
            "INSERT INTO main.\"screenshots\" (\"id\", \"file_path\", \"chart_time\", \"timeframe\", \"symbol\", \"source\", "
            "\"note\", \"created_at\") SELECT \"id\", \"file_path\", \"chart_time\", \"timeframe\", \"symbol\", \"source\", "
            "\"note\", \"created_at\" FROM restore.\"screenshots\"");
  // settings gets the column-list form even though nothing was inserted into it.
  EXPECT_EQ(plan["settings"], "INSERT INTO main.\"settings\" (\"key\", \"value\") SELECT \"key\", \"value\" FROM restore.\"settings\"");

  struct Case {
    const char* name;
    const char* damage;
  };
  // Both cases store a candle row that the schema forbids. The first breaks the timeframe CHECK by
  // ignoring check constraints. The second drops NOT NULL from low, inserts a NULL low, and then
  // puts the NOT NULL back into the schema text.
  for (const Case& c : std::vector<Case>{
           {"a timeframe outside the list", "PRAGMA ignore_check_constraints = ON;"
                                            "INSERT INTO candles VALUES ('XAUUSD', 'W1', 1, 1, 2, 0.5, 1.5, NULL)"},
           {"no price", "PRAGMA writable_schema = ON;"
                        "UPDATE sqlite_master SET sql = replace(sql, 'low REAL NOT NULL', 'low REAL') WHERE name = 'candles';"
                        "PRAGMA writable_schema = RESET;"
                        "INSERT INTO candles VALUES ('XAUUSD', 'H1', 1, 1, 2, NULL, 1.5, NULL);"
                        "PRAGMA writable_schema = ON;"
                        "UPDATE sqlite_master SET sql = replace(sql, 'low REAL', 'low REAL NOT NULL') WHERE name = 'candles';"
                        "PRAGMA writable_schema = RESET"}}) {
    // Each case gets its own fresh pair of files, so damage never carries over to the next case.
    AttachedCopy damaged;
    exec(*damaged.copy, c.damage);
    // A damaged table still gets a statement, but it names its columns instead of using SELECT *.
    auto checked = damaged.plan()["candles"];
    ASSERT_TRUE(checked) << c.name;
    EXPECT_TRUE(checked->starts_with("INSERT INTO main.\"candles\" (\"symbol\", ")) << c.name << ": " << *checked;
  }
}

TEST(PlanTableCopiesTest, TakesTheColumnsBothHaveAndEmptiesATableTheCopyLacks) {
  AttachedCopy differing;
  // A column that only live has, or only the copy has, is left out of the column list.
  exec(*differing.live, "ALTER TABLE rules ADD COLUMN colour TEXT");
  exec(*differing.copy, "ALTER TABLE setups ADD COLUMN icon TEXT; DROP TABLE candles");
  auto plan = differing.plan();
  EXPECT_EQ(plan["rules"],
            "INSERT INTO main.\"rules\" (\"id\", \"text\", \"required\", \"position\", \"archived\") SELECT \"id\", \"text\", "
            "\"required\", \"position\", \"archived\" FROM restore.\"rules\"");
  EXPECT_EQ(plan["setups"],
            "INSERT INTO main.\"setups\" (\"id\", \"name\", \"archived\") SELECT \"id\", \"name\", \"archived\" FROM "
            "restore.\"setups\"");
  ASSERT_TRUE(plan.contains("candles"));
  // The key is present but holds no statement, so a table the copy lacks stays empty.
  EXPECT_EQ(plan["candles"], std::nullopt);
}

}  // namespace
}  // namespace fq

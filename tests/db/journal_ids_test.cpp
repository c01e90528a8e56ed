// A journal replaced (restored, reset, erased) under a page that opened it
// before: none of that page's writes reaches the new journal, whichever way it
// writes, and the check holds once the write holds the journal's write lock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "db/journal_ids.hpp"
#include "platform/services.hpp"
#include "platform/sql/sql_plugin.hpp"
#include "support/journal_files.hpp"
#include "support/journal_page.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::open_file;
using testing::rows;
using testing::scalar;

constexpr const char* kInsertTrade =
    "INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('2026-01-05T10:00', 'BUY', 2650, $1)";

class JournalIdTest : public testing::JournalPageTest {
 public:
  // A backup of the current schema holding one trade, as restore_backup takes it.
  fs::path make_backup() {
    // The folder name ends in 10 plus made_backups, so each call within one test gets its own
    // folder: the first gets suffix 10 and the second 11. That keeps a second restore in the same
    // test from reusing a folder.
    const fs::path folder = backups() / ("2026-01-31 10" + std::to_string(10 + made_backups++));
    auto db = testing::make_journal_file(folder / "fernquill.db", 7);
    // Gives the backup a trade with id 1, so after a restore a stale "UPDATE ... WHERE id = 1"
    // would change a real row if it got through.
    exec(*db, "INSERT INTO trades (id, opened_at, direction, entry, notes) VALUES (1, '2026-01-01T10:00', 'SELL', 1, 'from the backup')");
    // Releases the connection before the backup is handed to restore_backup.
    db.reset();
    fs::create_directories(folder / "screenshots");
    return folder;
  }

  // Each way a journal is made another, by the page `page` names: answers the new id.
  using Replace = std::function<std::string(JournalIdTest&, const std::string& page)>;
  // On failure the EXPECT records the error and an empty id comes back, which the caller's
  // ASSERT_EQ(current(), made) then rejects.
  static std::string reset(JournalIdTest& t, const std::string& page) {
    auto done = t.batch(page, {{{"sql", "DELETE FROM settings WHERE key = 'theme'"}}}, {{"replacesJournal", "reset"}});
    EXPECT_TRUE(done) << done.error().dump();
    return done ? (*done)["journal"].get<std::string>() : "";
  }
  static std::string erase(JournalIdTest& t, const std::string& page) {
    // Clearing sqlite_sequence resets AUTOINCREMENT counters, so the new journal hands out ids
    // such as 1 again; the "update by an id the new journal reuses" write depends on that.
    auto done = t.batch(page, {{{"sql", "DELETE FROM trades"}}, {{"sql", "DELETE FROM screenshots"}}, {{"sql", "DELETE FROM sqlite_sequence"}}},
                        {{"replacesJournal", "erase"}});
    EXPECT_TRUE(done) << done.error().dump();
    return done ? (*done)["journal"].get<std::string>() : "";
  }
  static std::string restore(JournalIdTest& t, const std::string& page) {
    // Builds a fresh backup folder on every call, so repeated restores never share one.
    auto done = t.as_page(page, "restore_backup", {{"folder", t.make_backup().string()}});
    EXPECT_TRUE(done) << done.error().dump();
    return done ? (*done)["journal"].get<std::string>() : "";
  }

  // Every row of the tables a page writes, and every file below screenshots.
  Json snapshot() {
    // Reads through its own connection, so what it sees does not depend on any page's state.
    auto db = open_file(app.data_dir() / "fernquill.db");
    Json out = Json::object();
    // sqlite_sequence is included so that even a refused insert that only advanced a counter would
    // change the snapshot.
    for (const char* table : {"trades", "screenshots", "settings", "candles", "candle_imports", "sqlite_sequence"})
      out[table] = rows(*db, std::string("SELECT * FROM ") + table);
    std::set<std::string> files;
    std::error_code ec;
    // The error_code overloads end the walk quietly if screenshots is missing, giving an empty set
    // rather than throwing. Relative paths keep the comparison independent of where the data
    // directory lives.
    for (fs::recursive_directory_iterator it(screenshots(), ec), end; !ec && it != end; it.increment(ec))
      files.insert(it->path().lexically_relative(screenshots()).string());
    out["files"] = files;
    return out;
  }

  // Per fixture instance, so it starts at 0 in every test.
  int made_backups = 0;
};

// True only for a failed call whose error is the journal-replaced kind; a success or any other
// error counts as not refused.
bool refused_as_replaced(const CommandResult& answer) { return !answer && is_journal_replaced(answer.error()); }

TEST_F(JournalIdTest, NoWriteOfAPageThatOpenedTheJournalBeforeItWasReplacedReachesTheNewOne) {
  // The three replacements run in turn on one fixture, so each iteration's old journal is the one
  // the previous iteration made.
  const std::pair<const char*, JournalIdTest::Replace> replacements[] = {
      {"reset", &JournalIdTest::reset}, {"erase", &JournalIdTest::erase}, {"restore", &JournalIdTest::restore}};
  for (const auto& [name, replace] : replacements) {
    SCOPED_TRACE(name);
    const std::string old = current();
    // Gives the old journal a trade, a saved file and a row naming it, so the replacement has
    // content to leave behind.
    ASSERT_TRUE(execute(old, kInsertTrade, {"before"}));
    auto saved = save_shot(old);
    ASSERT_TRUE(saved) << saved.error().dump();
    const std::string shot = saved->get<std::string>();
    ASSERT_TRUE(execute(old, "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, '2026-01-05T10:00', 'H1')", {shot}));
    // The page that makes the new journal is sent its id; the other pages' id is the old one.
    const std::string made = replace(*this, old);
    // An empty id from a failed helper passes this check but fails the next one.
    ASSERT_NE(made, old);
    ASSERT_EQ(current(), made);
    // A job of the new journal, whose transactions a page of the old one presents.
    auto begun = as_page(made, "candle_job_begin", {{"kind", "import"}, {"zone", "us-dst"}});
    ASSERT_TRUE(begun) << begun.error().dump();
    // The lease belongs to the new journal; the stale candle batch and renew below present it.
    const std::string lease = (*begun)["lease"].get<std::string>();
    // A screenshot of the new journal, whose file a page of the old one asks to delete.
    auto fresh = save_shot(made);
    ASSERT_TRUE(fresh);
    const std::string named = fresh->get<std::string>();
    // The row makes the stale delete below a delete of a file the new journal still names.
    ASSERT_TRUE(execute(made, "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, '2026-01-06T10:00', 'H1')", {named}));
    // Taken after every legitimate write to the new journal; each stale write is compared against
    // it.
    const Json before = snapshot();

    // Covers every way a page writes, including a second reset and a restore, so a stale page
    // cannot replace the journal either.
    const std::pair<const char*, std::function<CommandResult(const std::string&)>> writes[] = {
        {"execute: update by an id the new journal reuses", [&](const std::string& page) { return execute(page, "UPDATE trades SET notes = 'stale' WHERE id = 1"); }},
        {"execute: insert", [&](const std::string& page) { return execute(page, kInsertTrade, {"stale"}); }},
        {"execute: setting", [&](const std::string& page) { return execute(page, "INSERT INTO settings (key, value) VALUES ('theme', 'dark') ON CONFLICT (key) DO UPDATE SET value = excluded.value"); }},
        {"batch", [&](const std::string& page) { return batch(page, {{{"sql", kInsertTrade}, {"values", {"stale"}}}}); }},
        {"batch that would replace it again", [&](const std::string& page) { return batch(page, {{{"sql", "DELETE FROM trades"}}}, {{"replacesJournal", "reset"}}); }},
        {"candle batch", [&](const std::string& page) {
           return batch(page, {{{"sql", "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('XAUUSD', 'H1', 3600, 1, 2, 0.5, 1.5)"}}}, {{"candleJob", lease}});
         }},
        {"candle job begin", [&](const std::string& page) { return as_page(page, "candle_job_begin", {{"kind", "convert"}, {"zone", "us-dst"}}); }},
        {"candle job renew", [&](const std::string& page) { return as_page(page, "candle_job_renew", {{"lease", lease}}); }},
        {"screenshot save", [&](const std::string& page) { return save_shot(page); }},
        {"screenshot delete of a file a row names", [&](const std::string& page) {
           return as_page(page, "delete_screenshot", {{"path", named}});
         }},
        {"screenshot folder erase", [&](const std::string& page) { return as_page(page, "erase_screenshot_files"); }},
        {"restore", [&](const std::string& page) { return as_page(page, "restore_backup", {{"folder", make_backup().string()}}); }},
    };
    for (const auto& [what, write] : writes) {
      SCOPED_TRACE(what);
      // An id that names no journal must be refused the same way as the old one, not with some
      // other error.
      for (const std::string& page : {old, std::string(), std::string("not an id")}) {
        auto answer = write(page);
        EXPECT_TRUE(refused_as_replaced(answer)) << (answer ? answer->dump() : answer.error().dump());
      }
      // Checked after each write, so any leak is pinned to the write named in the trace.
      EXPECT_EQ(snapshot(), before);
    }
    // The page that made it writes on.
    EXPECT_TRUE(execute(made, kInsertTrade, {"after"}));
    // Ends the job begun above before the next replacement starts.
    EXPECT_TRUE(as_page(made, "candle_job_end", {{"lease", lease}}));
  }
}

TEST_F(JournalIdTest, AWriteWaitingForTheReplacingTransactionIsCheckedOnceItHoldsTheWriteLock) {
  const std::string old = current();
  // The replacing transaction, as the restore holds it: the write lock, then a new id.
  auto holder = open_file(app.data_dir() / "fernquill.db");
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the insert below has to wait for it.
  exec(*holder, "BEGIN IMMEDIATE");
  auto waiting = std::async(std::launch::async, [&] { return execute(old, kInsertTrade, {"waited"}); });
  // The 300 ms timeout shows the write is blocked on the lock and has not already been checked and
  // answered.
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // The lock is taken first and the id is changed while holding it. The waiting write can
  // therefore only see the new id, and the test shows it is checked after getting the lock, not
  // before waiting.
  ids().begin_replacement(JournalChange::Restore);
  exec(*holder, "INSERT INTO trades (opened_at, direction, entry, notes) VALUES ('2026-01-05T10:00', 'BUY', 1, 'new journal')");
  exec(*holder, "COMMIT");
  ids().commit_replacement();
  EXPECT_TRUE(refused_as_replaced(waiting.get()));
  // Only the holder's note is present, so the waiting insert never ran.
  EXPECT_EQ(rows(*holder, "SELECT notes FROM trades"), Json::parse(R"j([{"notes":"new journal"}])j"));
}

TEST_F(JournalIdTest, AReplacementThatDoesNotCommitLeavesTheJournalAsItWas) {
  const std::string old = current();
  // Deferred, the broken link fails only the commit, after the batch gave out the new id.
  auto failed = batch(old, {{{"sql", "PRAGMA defer_foreign_keys = ON"}},
                            {{"sql", "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (98, 99, 'BEFORE')"}}},
                      {{"replacesJournal", "reset"}});
  // The batch fails as a whole, and its error is a plain one, not journal-replaced.
  ASSERT_FALSE(failed);
  EXPECT_FALSE(is_journal_replaced(failed.error()));
  EXPECT_EQ(current(), old);
  // The old id still writes, so no part of the failed replacement took effect.
  EXPECT_TRUE(execute(old, kInsertTrade, {"still the same journal"}));
}

TEST_F(JournalIdTest, APageWhoseJournalWasReplacedMayTakeBackOnlyAFileNoRowNames) {
  const std::string old = current();
  // Saved with no row naming it; the second file gets its row from the new journal below.
  auto orphan = save_shot(old);
  auto kept = save_shot(old);
  ASSERT_TRUE(orphan && kept);
  const std::string made = reset(*this, old);
  ASSERT_TRUE(execute(made, "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, '2026-01-05T10:00', 'H1')",
                      {kept->get<std::string>()}));
  // Its row was refused: the file it saved goes again.
  EXPECT_TRUE(as_page(old, "delete_screenshot", {{"path", orphan->get<std::string>()}}));
  // The old page may take back its own orphan file, since no row of the new journal names it.
  EXPECT_FALSE(fs::exists(screenshots() / orphan->get<std::string>()));
  // A file named by a row of the new journal is refused to the old page and stays on disk.
  EXPECT_TRUE(refused_as_replaced(as_page(old, "delete_screenshot", {{"path", kept->get<std::string>()}})));
  EXPECT_TRUE(fs::exists(screenshots() / kept->get<std::string>()));
}

TEST_F(JournalIdTest, CandleWorkOfTheReplacedJournalEndsWithIt) {
  const std::string old = current();
  auto begun = as_page(old, "candle_job_begin", {{"kind", "import"}, {"zone", "us-dst"}});
  ASSERT_TRUE(begun);
  const std::string made = reset(*this, old);
  // A new import can start right after the reset, so the old journal's job neither survives nor
  // blocks it.
  auto next = as_page(made, "candle_job_begin", {{"kind", "import"}, {"zone", "us-dst"}});
  EXPECT_TRUE(next) << next.error().dump();
}

TEST_F(JournalIdTest, EveryRunHasAJournalIdOfItsOwn) {
  testing::TestApp other;
  // A separate TestApp gets an id different from this fixture's, even over the same kind of data.
  EXPECT_NE((*other.call("journal_id"))["journal"], current());
}

TEST(StartsWithKeyword, ReadsPastBlanksAndComments) {
  // Leading blanks and comments are skipped and case is ignored. The keyword must stand as a whole
  // word, not inside a string literal, a comment or an unclosed comment. An empty or too-short
  // input is false.
  const std::pair<const char*, bool> cases[] = {
      {"VACUUM", true},
      {"vacuum INTO '/tmp/x.db'", true},
      {"  \n\tVacuum", true},
      {"-- note\nVACUUM", true},
      {"/* a */ /* b */VACUUM;", true},
      {"VACUUMED", false},
      {"VACUUM_X", false},
      {"SELECT 'VACUUM'", false},
      {"-- VACUUM", false},
      {"/* VACUUM", false},
      {"", false},
      {"VACU", false},
  };
  // The streamed sql names the failing case.
  for (const auto& [sql, expected] : cases) EXPECT_EQ(sql::starts_with_keyword(sql, "VACUUM"), expected) << sql;
}

}  // namespace
}  // namespace fq

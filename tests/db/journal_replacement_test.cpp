// A journal being replaced (restored, reset, erased) while other pages read
// and write it: a page that takes the journal's id meanwhile waits for the
// journal that then stands and reads that journal's rows under it; every
// check waits for the replacement's end and answers by that journal; one that
// does not commit leaves the journal, its id and its candle work as they
// were; an erase takes the old journal's screenshot files and none that the
// new one saved.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "db/journal_ids.hpp"
#include "platform/services.hpp"
#include "restore/erased_screenshots.hpp"
#include "restore/restore_backup.hpp"
#include "support/journal_files.hpp"
#include "support/journal_page.hpp"
#include "support/scoped_env.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::open_file;
using testing::scalar;

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
constexpr const char* kInsertShot =
    "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, '2026-01-05T10:00', 'H1')";
// 150,000 candles: enough that the replacing transaction's commit takes a while.
constexpr const char* kFillCandles =
    "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) "
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 149999) "
    "SELECT 'XAUUSD', 'M5', i * 300, 1, 2, 0.5, 1.5 FROM n";

class JournalReplacementTest : public testing::JournalPageTest {
 public:
  // A screenshot with its row, as the upload dialog adds one: its path.
  std::string add_shot(const std::string& page) {
    auto saved = save_shot(page);
    EXPECT_TRUE(saved) << saved.error().dump();
    if (!saved) return "";
    auto row = execute(page, kInsertShot, {saved->get<std::string>()});
    EXPECT_TRUE(row) << row.error().dump();
    return saved->get<std::string>();
  }
  fs::path make_backup(const std::string& marker) {
    const fs::path folder = backups() / "2026-01-31 1010";
    auto db = testing::make_journal_file(folder / "fernquill.db", 7);
    exec(*db, "INSERT INTO settings (key, value) VALUES ('marker', '" + marker + "')");
    db.reset();
    fs::create_directories(folder / "screenshots");
    return folder;
  }
};

std::string code_of(const CommandResult& answer) {
  if (answer || !answer.error().is_object() || !answer.error().contains("code")) return "";
  return answer.error()["code"].get<std::string>();
}

// What a page that loads the journal meanwhile does: it takes the id, then
// reads under it. Whatever it read under an id must be that journal's.
TEST_F(JournalReplacementTest, APageTakingTheIdDuringAReplacementReadsTheJournalThatIdNames) {
  using Replace = std::function<CommandResult(JournalReplacementTest&, const std::string&)>;
  const std::pair<const char*, Replace> replacements[] = {
      {"reset",
       [](JournalReplacementTest& t, const std::string& page) {
         return t.batch(page, {{{"sql", "DELETE FROM candles"}}, {{"sql", "UPDATE settings SET value = 'new' WHERE key = 'marker'"}}},
                        {{"replacesJournal", "reset"}});
       }},
      {"erase",
       [](JournalReplacementTest& t, const std::string& page) {
         return t.batch(page, {{{"sql", "DELETE FROM candles"}}, {{"sql", "UPDATE settings SET value = 'new' WHERE key = 'marker'"}}},
                        {{"replacesJournal", "erase"}});
       }},
      {"restore",
       [](JournalReplacementTest& t, const std::string& page) {
         return t.as_page(page, "restore_backup", {{"folder", t.make_backup("new").string()}});
       }},
  };
  for (const auto& [name, replace] : replacements) {
    SCOPED_TRACE(name);
    {
      auto db = open_file(app.data_dir() / "fernquill.db");
      exec(*db, "DELETE FROM settings WHERE key = 'marker'");
      exec(*db, "INSERT INTO settings (key, value) VALUES ('marker', 'old')");
      exec(*db, kFillCandles);
    }
    fs::remove_all(backups());
    const std::string old = current();
    std::atomic<bool> done = false;
    auto reader = [&] {
      std::map<std::string, std::set<std::string>> seen;  // id -> markers read under it
      while (!done) {
        const std::string id = current();
        auto read = select(id, "SELECT value FROM settings WHERE key = 'marker'");
        if (read && !read->empty()) seen[id].insert((*read)[0]["value"].get<std::string>());
      }
      return seen;
    };
    auto first = std::async(std::launch::async, reader);
    auto second = std::async(std::launch::async, reader);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto replaced = replace(*this, old);
    ASSERT_TRUE(replaced) << replaced.error().dump();
    const std::string made = (*replaced)["journal"].get<std::string>();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    for (auto* reading : {&first, &second}) {
      for (const auto& [id, markers] : reading->get()) {
        if (id == old) EXPECT_EQ(markers, std::set<std::string>{"old"});
        else if (id == made) EXPECT_EQ(markers, std::set<std::string>{"new"});
        else ADD_FAILURE() << "an id of no journal: " << id;
      }
    }
    EXPECT_EQ(scalar(*open_file(app.data_dir() / "fernquill.db"), "SELECT COUNT(*) FROM candles"), 0);
  }
}

// Another page's calls while a replacement is under way, held as it begins
// (and once past the connection's busy wait): each waits, holding no thread
// of the host, and answers by the journal that then stands. One that does not
// commit tells no page its journal was replaced; reads, loads and app_info go
// on meanwhile.
TEST_F(JournalReplacementTest, CallsMeetingAReplacementUnderWayAnswerByTheJournalThatThenStands) {
  using Replace = std::function<CommandResult(JournalReplacementTest&, const std::string&)>;
  // Deferred, the broken link fails only the commit.
  const Json failing_commit = {{{"sql", "PRAGMA defer_foreign_keys = ON"}},
                               {{"sql", "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (98, 99, 'BEFORE')"}}};
  struct Case {
    const char* name;
    bool commits;
    Replace replace;
  };
  const Case cases[] = {
      {"reset whose commit fails", false,
       [&](JournalReplacementTest& t, const std::string& page) { return t.batch(page, failing_commit, {{"replacesJournal", "reset"}}); }},
      {"erase whose commit fails", false,
       [&](JournalReplacementTest& t, const std::string& page) { return t.batch(page, failing_commit, {{"replacesJournal", "erase"}}); }},
      {"restore whose screenshot cannot be copied", false,
       [](JournalReplacementTest& t, const std::string& page) {
         const fs::path folder = t.make_backup("new");
         auto db = open_file(folder / "fernquill.db");
         exec(*db, "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2026/01/1.png', '2026-01-05T10:00', 'H1')");
         db.reset();
         fs::create_directories(folder / "screenshots" / "2026" / "01" / "1.png");  // a folder where the file should be
         return t.as_page(page, "restore_backup", {{"folder", folder.string()}});
       }},
      {"reset", true,
       [](JournalReplacementTest& t, const std::string& page) {
         return t.batch(page, {{{"sql", "DELETE FROM settings WHERE key = 'theme'"}}}, {{"replacesJournal", "reset"}});
       }},
      {"restore", true,
       [](JournalReplacementTest& t, const std::string& page) {
         return t.as_page(page, "restore_backup", {{"folder", t.make_backup("new").string()}});
       }},
  };
  const fs::path hold = app.root.path() / "replacement.held";
  bool held_past_busy_wait = false;
  for (const auto& [name, commits, replace] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(backups());
    const std::string old = current();
    auto begun = as_page(old, "candle_job_begin", {{"kind", "import"}, {"zone", "us-dst"}});
    ASSERT_TRUE(begun) << begun.error().dump();
    const std::string lease = (*begun)["lease"].get<std::string>();

    std::optional<testing::ScopedEnv> hold_at(std::in_place, "FERNQUILL_HOLD_AT", "replacement-begun");
    testing::ScopedEnv hold_file("FERNQUILL_HOLD_FILE", hold.string());
    auto replacing = std::async(std::launch::async, [&, replace = replace] { return replace(*this, old); });
    for (int i = 0; i < 3000 && !fs::exists(hold); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hold_at.reset();
    ASSERT_TRUE(fs::exists(hold)) << "the replacement never began";

    const std::pair<const char*, std::function<CommandResult()>> calls[] = {
        {"execute", [&] { return execute(old, "INSERT INTO settings (key, value) VALUES ('written', 'yes')"); }},
        {"batch", [&] { return batch(old, {{{"sql", "INSERT INTO settings (key, value) VALUES ('batched', 'yes')"}}}); }},
        {"candle batch", [&] {
           return batch(old, {{{"sql", "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('XAUUSD', 'H1', 3600, 1, 2, 0.5, 1.5)"}}},
                        {{"candleJob", lease}});
         }},
        {"candle job renew", [&] { return as_page(old, "candle_job_renew", {{"lease", lease}}); }},
        {"screenshot save", [&] { return save_shot(old); }},
        {"VACUUM", [&] { return execute(old, "VACUUM"); }},
    };
    std::vector<std::future<CommandResult>> answers;
    for (const auto& [what, call] : calls) answers.push_back(std::async(std::launch::async, call));
    // More than the host has threads for its tasks: none of them may hold one.
    std::vector<std::future<CommandResult>> ids_asked;
    for (int i = 0; i < 64; ++i) ids_asked.push_back(std::async(std::launch::async, [&] { return app.call("journal_id"); }));

    // Meanwhile the other pages read, load the journal and ask the host what it is.
    for (auto* other : {+[](JournalReplacementTest& t, const std::string& page) { return t.select(page, "SELECT COUNT(*) AS n FROM trades"); },
                        +[](JournalReplacementTest& t, const std::string&) { return t.app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}}); },
                        +[](JournalReplacementTest& t, const std::string&) { return t.app.call("app_info"); }}) {
      auto answered = std::async(std::launch::async, [&] { return other(*this, old); });
      ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "held up by the replacement";
      EXPECT_TRUE(answered.get());
    }
    if (!held_past_busy_wait) {
      // Longer than a connection waits for SQLite's write lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(5500));
      held_past_busy_wait = true;
    }
    for (std::size_t i = 0; i < answers.size(); ++i)
      EXPECT_EQ(answers[i].wait_for(std::chrono::seconds(0)), std::future_status::timeout) << calls[i].first << " answered early";
    fs::remove(hold);

    auto replaced = replacing.get();
    ASSERT_EQ(static_cast<bool>(replaced), commits) << (replaced ? replaced->dump() : replaced.error().dump());
    const std::string stands = commits ? (*replaced)["journal"].get<std::string>() : old;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(calls[i].first);
      auto answer = answers[i].get();
      if (commits) {
        EXPECT_EQ(code_of(answer), "journalReplaced") << (answer ? answer->dump() : answer.error().dump());
      } else {
        EXPECT_TRUE(answer) << answer.error().dump();
      }
    }
    for (auto& asked : ids_asked) EXPECT_EQ((*asked.get())["journal"], stands);
    EXPECT_EQ(current(), stands);
    if (!commits) {
      auto db = open_file(app.data_dir() / "fernquill.db");
      EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM settings WHERE key IN ('written', 'batched')"), 2);
      EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM candles"), 1);
      exec(*db, "DELETE FROM settings WHERE key IN ('written', 'batched'); DELETE FROM candles");
      EXPECT_TRUE(as_page(old, "candle_job_end", {{"lease", lease}}));
    }
  }
}

// A page that loads the journal while a restore runs keeps the pool the
// restore works on: the restore completes.
TEST_F(JournalReplacementTest, ARestoreCompletesWhilePagesLoadTheJournal) {
  const fs::path hold = app.root.path() / "restore.held";
  for (const char* step : {"restore-scratch-ready", "replacement-begun"}) {
    SCOPED_TRACE(step);
    fs::remove_all(backups());
    const std::string old = current();
    const fs::path folder = make_backup("new");
    auto safety = as_page(old, "prepare_backup", {{"stamp", "2026-03-07 1405 before restore"}, {"linkScreenshots", true}});
    ASSERT_TRUE(safety) << safety.error().dump();
    std::optional<testing::ScopedEnv> hold_at(std::in_place, "FERNQUILL_HOLD_AT", step);
    testing::ScopedEnv hold_file("FERNQUILL_HOLD_FILE", hold.string());
    auto restoring = std::async(std::launch::async, [&] {
      return as_page(old, "restore_backup", {{"folder", folder.string()}, {"safetyFolder", safety->get<std::string>()}});
    });
    for (int i = 0; i < 3000 && !fs::exists(hold); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hold_at.reset();
    ASSERT_TRUE(fs::exists(hold)) << "the restore never got there";
    for (int load = 0; load < 2; ++load) EXPECT_TRUE(app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}}));
    fs::remove(hold);
    auto restored = restoring.get();
    ASSERT_TRUE(restored) << restored.error().dump();
    EXPECT_EQ(current(), (*restored)["journal"]);
    EXPECT_EQ(scalar(*open_file(app.data_dir() / "fernquill.db"), "SELECT value FROM settings WHERE key = 'marker'"), "new");
  }
}

// A reset or an erase whose commit fails changes nothing: the pages' id stays
// good and the import running meanwhile goes on.
TEST_F(JournalReplacementTest, AReplacementWhoseCommitFailsKeepsTheIdAndTheCandleWork) {
  const std::string old = current();
  auto begun = as_page(old, "candle_job_begin", {{"kind", "import"}, {"zone", "us-dst"}});
  ASSERT_TRUE(begun) << begun.error().dump();
  const std::string lease = (*begun)["lease"].get<std::string>();
  for (const char* change : {"reset", "erase"}) {
    SCOPED_TRACE(change);
    // Deferred, the broken link fails only the commit.
    auto failed = batch(old, {{{"sql", "PRAGMA defer_foreign_keys = ON"}},
                              {{"sql", "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (98, 99, 'BEFORE')"}}},
                        {{"replacesJournal", change}});
    ASSERT_FALSE(failed);
    EXPECT_FALSE(is_journal_replaced(failed.error()));
    EXPECT_EQ(current(), old);
    auto imported = batch(old,
                          {{{"sql", "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('XAUUSD', 'H1', 3600, 1, 2, 0.5, 1.5) "
                                    "ON CONFLICT DO NOTHING"}}},
                          {{"candleJob", lease}});
    EXPECT_TRUE(imported) << imported.error().dump();
    EXPECT_TRUE(as_page(old, "candle_job_renew", {{"lease", lease}}));
  }
}

// A page mid-import when the journal was replaced under it is told that, in
// the replaced journal's words, not that its own work stopped.
TEST_F(JournalReplacementTest, APageMidImportIsToldItsJournalWasReplaced) {
  const std::pair<const char*, std::function<void(JournalReplacementTest&, const std::string&)>> replacements[] = {
      {"reset", [](JournalReplacementTest& t, const std::string& page) {
         ASSERT_TRUE(t.batch(page, {{{"sql", "DELETE FROM settings WHERE key = 'theme'"}}}, {{"replacesJournal", "reset"}}));
       }},
      {"restore", [](JournalReplacementTest& t, const std::string& page) {
         fs::remove_all(t.backups());
         ASSERT_TRUE(t.as_page(page, "restore_backup", {{"folder", t.make_backup("new").string()}}));
       }},
  };
  for (const auto& [name, replace] : replacements) {
    SCOPED_TRACE(name);
    const std::string old = current();
    auto begun = as_page(old, "candle_job_begin", {{"kind", "import"}, {"zone", "us-dst"}});
    ASSERT_TRUE(begun) << begun.error().dump();
    const std::string lease = (*begun)["lease"].get<std::string>();
    replace(*this, old);
    auto next = batch(old, {{{"sql", "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('XAUUSD', 'H1', 7200, 1, 2, 0.5, 1.5)"}}},
                      {{"candleJob", lease}, {"candleSeries", {{"symbol", "XAUUSD"}, {"timeframe", "H1"}, {"from", 7200}, {"to", 7200}}}});
    EXPECT_EQ(code_of(next), "journalReplaced");
    EXPECT_EQ(next.error()["replacedBy"], name);
    EXPECT_EQ(code_of(as_page(old, "candle_job_renew", {{"lease", lease}})), "journalReplaced");
    EXPECT_EQ(scalar(*open_file(app.data_dir() / "fernquill.db"), "SELECT COUNT(*) FROM candles"), 0);
  }
}

TEST_F(JournalReplacementTest, TheIdTellsHowTheJournalWasMade) {
  EXPECT_EQ((*app.call("journal_id"))["replacedBy"], nullptr);
  ASSERT_TRUE(batch(current(), Json::array(), {{"replacesJournal", "erase"}}));
  EXPECT_EQ((*app.call("journal_id"))["replacedBy"], "erase");
  for (const Json& wrong : {Json(true), Json("restore"), Json("Reset"), Json(1)}) {
    SCOPED_TRACE(wrong.dump());
    auto refused = batch(current(), Json::array(), {{"replacesJournal", wrong}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().dump().find("replacesJournal"), std::string::npos) << refused.error().dump();
  }
}

// The erase's file step, held once it has committed: a page of the new
// journal saves a screenshot then, and keeps it.
TEST_F(JournalReplacementTest, AnEraseTakesTheOldJournalsFilesAndNoneTheNewOneSaved) {
  const std::string old = current();
  std::vector<std::string> erased;
  for (int i = 0; i < 20; ++i) erased.push_back(add_shot(old));
  // One in a restored folder, and a file no row names.
  fs::create_directories(screenshots() / "restored-x");
  std::ofstream(screenshots() / "restored-x" / "1.png") << kPng;
  ASSERT_TRUE(save_shot(old));

  const fs::path hold = app.root.path() / "erase.held";
  std::optional<testing::ScopedEnv> hold_at(std::in_place, "FERNQUILL_HOLD_AT", "erase-committed");
  testing::ScopedEnv hold_file("FERNQUILL_HOLD_FILE", hold.string());
  auto erase = std::async(std::launch::async, [&] {
    return batch(old, {{{"sql", "DELETE FROM screenshots"}}}, {{"replacesJournal", "erase"}});
  });
  for (int i = 0; i < 500 && !fs::exists(hold); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  hold_at.reset();
  ASSERT_TRUE(fs::exists(hold)) << "the erase never reached its file step";
  const std::string made = current();
  ASSERT_NE(made, old);
  const std::string kept = add_shot(made);
  fs::remove(hold);
  auto answer = erase.get();
  ASSERT_TRUE(answer) << answer.error().dump();
  EXPECT_EQ((*answer)["journal"], made);

  EXPECT_TRUE(fs::exists(screenshots() / kept));
  EXPECT_EQ(scalar(*open_file(app.data_dir() / "fernquill.db"), "SELECT file_path FROM screenshots"), kept);
  std::set<fs::path> left;
  for (fs::recursive_directory_iterator it(screenshots()), end; it != end; ++it) left.insert(it->path().lexically_relative(screenshots()));
  EXPECT_EQ(left, (std::set<fs::path>{"2026", "2026/01", fs::path(kept)}));
  for (const auto& entry : fs::directory_iterator(app.data_dir()))
    EXPECT_FALSE(erase_note_name(entry.path().filename().string())) << entry.path();
}

// An erase cut short between its commit and the removal of the files leaves
// its note: start-up removes what no row names, and nothing of an erase that
// never committed.
TEST_F(JournalReplacementTest, StartUpFinishesAnEraseCutShort) {
  const std::string old = current();
  const std::string shot = add_shot(old);
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "never committed");
    auto noted = note_erased_screenshots(app.data_dir());
    ASSERT_TRUE(noted) << noted.error();
    ASSERT_TRUE(fs::exists(noted->note));
    if (committed) exec(*open_file(app.data_dir() / "fernquill.db"), "DELETE FROM screenshots");
    remove_restore_leftovers(app.data_dir());
    EXPECT_EQ(fs::exists(screenshots() / shot), !committed);
    EXPECT_FALSE(fs::exists(noted->note));
  }
}

}  // namespace
}  // namespace fq

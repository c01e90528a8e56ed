// The backup list: whose backups, which folders count, the figures of each
// and their order.
#include <gtest/gtest.h>

#include <fstream>

#include "support/journal_files.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::exec;

// Two account ids; kA is the one later written as this computer's owner.
constexpr const char* kA = "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa";
constexpr const char* kB = "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb";

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Converts seconds since the Unix epoch to a file time through file_clock::from_sys, so a negative
// count gives a time before 1970.
fs::file_time_type at_second(std::int64_t seconds) {
  return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

// A test app whose backups folder is Documents/Fern Quill Backups under the test root's home;
// backup() fills that folder and names() reads it back through the list_backups command.
struct ListApp {
  testing::TestApp app;
  fs::path backups() const { return app.root.path() / "home" / "Documents" / "Fern Quill Backups"; }

  // A backup at `version` with one trade, whose database was last written at `seconds` since the epoch.
  fs::path backup(const std::string& name, std::int64_t version, std::int64_t seconds,
                  const std::optional<std::string>& owner = std::nullopt) {
    const fs::path folder = backups() / name;
    {
      // Scoped so the connection is closed before the modification time is set, so that no later
      // write moves the time again.
      auto db = testing::make_journal_file(folder / "fernquill.db", version);
      exec(*db, "INSERT INTO trades (opened_at, direction, entry, stop_loss, take_profit) VALUES ('t', 'BUY', 1, 0, 2)");
    }
    if (owner) write_file(folder / ".account", *owner);
    // Set last, because the listing's createdAt and its order come from this time.
    fs::last_write_time(folder / "fernquill.db",
                        at_second(seconds));
    return folder;
  }
  std::vector<std::string> names() {
    auto answer = app.call("list_backups");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from functions that
    // return void.
    EXPECT_TRUE(answer) << answer.error().dump();
    std::vector<std::string> out;
    // Keeps only the names, in the order the command answered them.
    for (const auto& entry : *answer) out.push_back(entry["name"].get<std::string>());
    return out;
  }
};

TEST(BackupListTest, ListsOnlyTheOwnersReadableBackupsNewestFirst) {
  ListApp list;
  EXPECT_EQ(list.names(), std::vector<std::string>{});  // no backups folder yet

  list.backup("unlabelled", 7, 2000);
  list.backup("mine", 7, 3000, kA);
  list.backup("theirs", 7, 4000, kB);
  // Not a SQLite file, so it is not listed.
  write_file(list.backups() / "text" / "fernquill.db", "not a database");
  // Screenshots but no database file, so it is not listed.
  write_file(list.backups() / "no database" / "screenshots" / "a.png", "png");
  fs::create_directories(list.backups() / "no ledger");
  // A database with a trades table but no migration ledger, so it is not listed.
  exec(*testing::open_file(list.backups() / "no ledger" / "fernquill.db"), "CREATE TABLE trades (id INTEGER)");
  // Written before 1970; it is still listed, after all the newer backups.
  list.backup("before 1970", 7, -100);
  // A plain file beside the folders, so it is not listed.
  write_file(list.backups() / "a file", "x");
  // Whole but not yet named: a backup in progress is never listed.
  list.backup(".in-progress-cccccccc-3333-4333-8333-cccccccccccc 2026-03-07 1405", 7, 5000);

  // With no account-owner file, only backups without an .account label are listed, newest first:
  // unlabelled at 2000, then before 1970 at -100.
  EXPECT_EQ(list.names(), (std::vector<std::string>{"unlabelled", "before 1970"}));
  write_file(list.app.data_dir() / "account-owner", kA);
  // Once kA owns the data, only the backup labelled kA remains, and the unlabelled ones drop out.
  EXPECT_EQ(list.names(), std::vector<std::string>{"mine"});
  EXPECT_FALSE(fs::exists(list.backups() / "mine" / "fernquill.db-journal"));  // read-only: nothing written
}

TEST(BackupListTest, DescribesEachBackupWithItsVersionAndFigures) {
  ListApp list;
  const fs::path newer = list.backup("newer", 7, 5000);
  // A ledger row for version 8 puts the backup past this app's migrations, so it is listed at
  // version 8 with compatible false.
  exec(*testing::open_file(newer / "fernquill.db"), "INSERT INTO migration_ledger VALUES (8, 'later', 0, 1, x'00', 0)");
  // The insert moved the file's time, so it is set back to 5000.
  fs::last_write_time(newer / "fernquill.db",
                      at_second(5000));
  // Version 2 has no candles table, yet its summary still reports 0 candles.
  list.backup("before candles", 2, 4000);  // no candles table yet
  // One second before 1970 is listed with createdAt 0.
  list.backup("early", 7, -1);

  auto answer = list.app.call("list_backups");
  ASSERT_TRUE(answer) << answer.error().dump();
  const std::string backups = list.backups().string();
  // Comparing dumps of OrderedJson makes key order count: path, name, createdAt, version,
  // compatible, then summary.
  EXPECT_EQ(answer->dump(),
            OrderedJson::parse(
                R"([{"path":")" + backups + R"(/newer","name":"newer","createdAt":5000,"version":8,"compatible":false,)"
                R"("summary":{"trades":1,"screenshots":0,"candles":0}},)"
                R"({"path":")" + backups + R"(/before candles","name":"before candles","createdAt":4000,"version":2,)"
                R"("compatible":true,"summary":{"trades":1,"screenshots":0,"candles":0}},)"
                R"({"path":")" + backups + R"(/early","name":"early","createdAt":0,"version":7,"compatible":true,)"
                R"("summary":{"trades":1,"screenshots":0,"candles":0}}])")
                .dump());
}

// A view is code the backup carries, whatever it is named: the list reads
// tables only, as the restore does, which drops the views before it reads.
TEST(BackupListTest, AViewNamedLikeATableIsNotRead) {
  ListApp list;
  const fs::path candles = list.backup("candles a view", 7, 2000);
  // Read as a table, this view would give 1000 candles; the summary's 0 shows that it was not
  // read.
  exec(*testing::open_file(candles / "fernquill.db"),
       "DROP TABLE candles; CREATE VIEW candles AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
       " WHERE i < 1000) SELECT i FROM n");
  const fs::path ledger = list.backup("ledger a view", 7, 1000);
  // With the ledger replaced by a view that claims version 7, the backup has no ledger table, so
  // it is left out.
  exec(*testing::open_file(ledger / "fernquill.db"),
       "DROP TABLE migration_ledger; CREATE VIEW migration_ledger AS SELECT 7 AS version, 1 AS success");
  // The edits moved both times, so they are set back.
  fs::last_write_time(candles / "fernquill.db", at_second(2000));
  fs::last_write_time(ledger / "fernquill.db", at_second(1000));

  auto answer = list.app.call("list_backups");
  ASSERT_TRUE(answer) << answer.error().dump();
  ASSERT_EQ(answer->size(), 1u) << answer->dump();
  EXPECT_EQ((*answer)[0]["name"], "candles a view");
  EXPECT_EQ((*answer)[0]["summary"].dump(), R"({"trades":1,"screenshots":0,"candles":0})");
}

TEST(BackupListTest, BackupsOfTheSameSecondKeepTheirListingOrder) {
  ListApp list;
  // Four backups share one second. The expected list is newest first, then these four in directory
  // iteration order, so ties keep the order of the folder listing.
  for (const char* name : {"a", "b", "c", "d"}) list.backup(name, 7, 1000);
  list.backup("newest", 7, 2000);
  std::vector<std::string> listing{"newest"};
  for (const auto& entry : fs::directory_iterator(list.backups()))
    if (entry.path().filename() != "newest") listing.push_back(entry.path().filename().string());
  EXPECT_EQ(list.names(), listing);
}

}  // namespace
}  // namespace fq

// The backup before a schema upgrade: when it is due, what the folder holds,
// the pruning to three, the database-only fallback, and the start-up step.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/stat.h>

#include "account_data/local_data_state.hpp"
#include "lib/setup_app.hpp"
#include "pre_update/backup_before_update.hpp"
#include "restore/backup_probes.hpp"
#include "support/child_process.hpp"
#include "support/journal_files.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::file_bytes;
using testing::scalar;

constexpr const char* kA = "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa";
constexpr const char* kB = "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb";
constexpr std::int64_t kMarch7 = 1772892300;  // 2026-03-07 14:05 UTC

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

struct Folders {
  testing::TempDir root;
  fs::path data = root.path() / "data";
  fs::path backups = root.path() / "Documents" / "Fern Quill Backups";

  void journal(std::int64_t version) {
    auto db = testing::make_journal_file(data / "fernquill.db", version);
    exec(*db, "INSERT INTO trades (opened_at, direction, entry, stop_loss, take_profit) VALUES ('t', 'BUY', 1, 0, 2)");
  }
  // An earlier pre-update backup whose database was written `age` seconds before `now`.
  fs::path earlier(const std::string& name, const std::optional<std::string>& owner, int age) {
    const fs::path folder = backups / name;
    write_file(folder / "fernquill.db", "db");
    if (owner) write_file(folder / ".account", *owner);
    fs::last_write_time(folder / "fernquill.db", fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return folder;
  }
  auto run(const std::optional<std::string>& owner = kA, std::int64_t now = kMarch7) {
    return backup_before_update(data, backups, owner, 7, now);
  }
};

TEST(PreUpdateStampTest, IsTheUtcMinute) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01 0000"}, {kMarch7, "2026-03-07 1405"}, {951782399, "2000-02-28 2359"}, {951868800, "2000-03-01 0000"}};
  for (const auto& [now, stamp] : cases) EXPECT_EQ(pre_update_stamp(now), stamp) << now;
}

TEST(PreUpdateBackupTest, NothingIsWrittenUnlessTheStoredVersionIsOlder) {
  Folders folders;
  auto outcome = folders.run();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, PreUpdateOutcome::Kind::NotNeeded);  // no journal yet
  folders.journal(7);
  EXPECT_EQ(folders.run()->kind, PreUpdateOutcome::Kind::NotNeeded);
  EXPECT_FALSE(fs::exists(folders.backups));
}

TEST(PreUpdateBackupTest, AVersionFiveJournalGetsAVerifiedLabelledFolder) {
  Folders folders;
  folders.journal(5);
  write_file(folders.data / "screenshots" / "2025" / "03" / "a.png", "png");
  auto outcome = folders.run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->kind, PreUpdateOutcome::Kind::FolderBackup);
  const fs::path folder = folders.backups / "2026-03-07 1405 before update";
  EXPECT_EQ(outcome->path, folder);
  EXPECT_EQ(file_bytes(folder / ".account"), kA);
  EXPECT_EQ(file_bytes(folder / "screenshots" / "2025" / "03" / "a.png"), "png");
  EXPECT_EQ(stored_schema_version(folder / "fernquill.db"), 5);
  EXPECT_EQ(scalar(*testing::open_file(folder / "fernquill.db"), "SELECT COUNT(*) FROM trades"), 1);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".account", "fernquill.db", "screenshots"}));

  // The same minute again, before the journal was migrated: a second folder.
  EXPECT_EQ(folders.run()->path, folders.backups / "2026-03-07 1405 before update (2)");
}

TEST(PreUpdateBackupTest, PruningKeepsTheNewBackupAndTheTwoNewestOthersOfTheOwner) {
  Folders folders;
  folders.journal(5);
  // Clocks differ between computers: two earlier folders look newer than the one made now.
  const fs::path future1 = folders.earlier("2030-01-01 0000 before update", kA, -3600);
  const fs::path future2 = folders.earlier("2030-01-02 0000 before update", kA, -7200);
  const fs::path old1 = folders.earlier("2026-01-01 0000 before update", kA, 3600);
  const fs::path old2 = folders.earlier("2025-01-01 0000 before update", kA, 7200);
  const fs::path renamed = folders.earlier("my copy before update", kA, 100);
  const fs::path theirs = folders.earlier("2020-01-01 0000 before update", kB, 99999);
  const fs::path user = folders.earlier("2020-01-01 0000", kA, 99999);
  const fs::path unlabelled = folders.earlier("2020-01-02 0000 before update", std::nullopt, 99999);

  auto outcome = folders.run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(fs::exists(outcome->path / "fernquill.db"));
  for (const fs::path& kept : {future1, future2, theirs, user, unlabelled}) EXPECT_TRUE(fs::exists(kept)) << kept;
  for (const fs::path& removed : {old1, old2, renamed}) EXPECT_FALSE(fs::exists(removed)) << removed;
}

// A pre-update backup that fails half-way is removed at once; one cut short
// by a kill was never named, and start-up removes it (StartUpBackupTest).
TEST(PreUpdateBackupTest, AFolderBackupThatFailsLeavesNothingInTheBackupsFolder) {
  Folders folders;
  folders.journal(5);
  fs::create_directories(folders.data / "screenshots");
  ASSERT_EQ(::mkfifo((folders.data / "screenshots" / "pipe").c_str(), 0600), 0);
  auto outcome = folders.run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->kind, PreUpdateOutcome::Kind::DatabaseOnly);
  EXPECT_EQ(std::distance(fs::directory_iterator(folders.backups), fs::directory_iterator()), 0);
}

TEST(PreUpdateBackupTest, FallsBackToADatabaseCopyInTheDataFolder) {
  Folders folders;
  folders.journal(5);
  // Documents is a file: the backups folder cannot be made, not even by root.
  write_file(folders.root.path() / "Documents", "not a folder");
  auto outcome = folders.run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->kind, PreUpdateOutcome::Kind::DatabaseOnly);
  const fs::path copy = folders.data / "pre-update-backup" / "2026-03-07-1405-v5.db";
  EXPECT_EQ(outcome->path, copy);
  EXPECT_EQ(stored_schema_version(copy), 5);

  // A second start in the same minute replaces it.
  exec(*testing::open_file(folders.data / "fernquill.db"),
       "INSERT INTO trades (opened_at, direction, entry, stop_loss, take_profit) VALUES ('t', 'BUY', 1, 0, 2)");
  ASSERT_TRUE(folders.run());
  EXPECT_EQ(scalar(*testing::open_file(copy), "SELECT COUNT(*) FROM trades"), 2);
  EXPECT_FALSE(fs::exists(copy.string() + ".partial"));

  // Both attempts failing: one message with both causes.
  fs::remove_all(folders.data / "pre-update-backup");
  write_file(folders.data / "pre-update-backup", "not a folder either");
  auto failed = folders.run();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("; "), std::string::npos) << failed.error();
}

TEST(VacuumAndVerifyTest, ACopyWhoseVersionDiffersIsRefusedAndRemoved) {
  Folders folders;
  folders.journal(5);
  const fs::path target = folders.root.path() / "copy.db";
  EXPECT_EQ(vacuum_and_verify(folders.data / "fernquill.db", target, 6).error(), "The backup copy didn't verify.");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target.string() + ".partial"));
  EXPECT_TRUE(vacuum_and_verify(folders.data / "fernquill.db", target, 5));
  EXPECT_TRUE(fs::exists(target));
}

// The start-up hook backs up with the owner the journal has after a pending
// switch, and against the newest version of the migration list.
TEST(StartUpBackupTest, RunsAfterTheSwitchWithTheNewOwner) {
  testing::TestApp app([](AppBuilder& builder) { builder.manage(std::make_shared<LocalDataState>()); });
  const fs::path data = app.data_dir();
  write_file(data / "account-owner", kA);
  write_file(data / "account-switch", kB);
  testing::make_journal_file(data / "accounts" / kB / "fernquill.db", 5);
  // Backups cut short by a kill at an earlier start: a pre-update one, and
  // Back Up Now's in the middle of the interface's database copy.
  const fs::path backups = app.root.path() / "home" / "Documents" / "Fern Quill Backups";
  write_file(backups / ".in-progress-cccccccc-3333-4333-8333-cccccccccccc 2026-03-07 1400 before update" /
                 "fernquill.db.partial", "half");
  auto cut = app.call("prepare_backup", {{"stamp", "2026-03-07 1401"}});
  ASSERT_TRUE(cut) << cut.error().dump();
  write_file(fs::path(cut->get<std::string>()) / "fernquill.db", "half");
  write_file(fs::path(cut->get<std::string>()) / "fernquill.db-journal", "journal");

  ASSERT_TRUE(setup_app(app.app->services()));
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(backups)) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].filename().string().find(" before update"), std::string::npos);
  EXPECT_EQ(file_bytes(made[0] / ".account"), kB);
  EXPECT_EQ(stored_schema_version(made[0] / "fernquill.db"), 5);

  // Once the interface migrated the journal, the next start writes nothing.
  auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
  ASSERT_TRUE(loaded) << loaded.error().dump();
  ASSERT_TRUE(setup_app(app.app->services()));
  EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
}

// Killed during the database-only copy: the next start leaves no part of a
// copy behind and makes a whole one, while the journal is still unmigrated.
TEST(StartUpBackupTest, RemovesTheDatabaseOnlyCopiesAKillCutShort) {
  testing::TestApp app([](AppBuilder& builder) { builder.manage(std::make_shared<LocalDataState>()); });
  const fs::path data = app.data_dir();
  testing::make_journal_file(data / "fernquill.db", 5);
  // Documents is a file: only the database-only copy can be made.
  write_file(app.root.path() / "home" / "Documents", "not a folder");
  const fs::path backups = app.root.path() / "home" / "Documents" / "Fern Quill Backups";
  const fs::path copies = data / "pre-update-backup";
  const auto end = testing::run_in_child([&] {
    ::setenv("FERNQUILL_CRASH_AT", "pre-update-database-copied", 1);
    (void)backup_before_update(data, backups, std::nullopt, 7, kMarch7);
  });
  if (!end.killed && end.code == 0) GTEST_SKIP() << "this build has no cut points";
  ASSERT_TRUE(end.killed && end.code == SIGKILL) << end.code;
  const fs::path cut = copies / "2026-03-07-1405-v5.db.partial";
  ASSERT_TRUE(fs::exists(cut));
  // Cut short inside the copy itself, SQLite's journal of it is left as well.
  write_file(copies / "2026-03-07-1300-v5.db.partial", "half");
  write_file(copies / "2026-03-07-1300-v5.db.partial-journal", "journal");
  write_file(copies / "2026-01-01-0000-v4.db", "an earlier whole copy");

  ASSERT_TRUE(setup_app(app.app->services()));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(copies)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0], "2026-01-01-0000-v4.db");
  EXPECT_TRUE(left[1].ends_with("-v5.db")) << left[1];
  EXPECT_EQ(stored_schema_version(copies / left[1]), 5);
}

}  // namespace
}  // namespace fq

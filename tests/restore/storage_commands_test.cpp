// The storage figures and the folder of a new user backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include "restore/backup_folders.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

struct BackupApp {
  testing::TestApp app;
  fs::path backups() const { return app.root.path() / "home" / "Documents" / "Fern Quill Backups"; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(backups(), ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A backup is made under a hidden name and takes its own only once the
// database copy is in it.
TEST(PrepareBackupTest, NamesLabelsAndCopiesScreenshotsWhenFinished) {
  BackupApp fixture;
  testing::TestApp& app = fixture.app;
  write_file(app.data_dir() / "account-owner", "AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA\n");
  write_file(app.data_dir() / "screenshots" / "2026" / "03" / "a.png", "png");
  fs::create_symlink("/etc/hostname", app.data_dir() / "screenshots" / "link");

  struct Case {
    std::string stamp;
    std::string name;    // kept from the stamp
    std::string folder;  // the name, made unique when finished
  };
  const std::vector<Case> cases = {
      {"2026-03-07 1405", "2026-03-07 1405", "2026-03-07 1405"},
      {"2026-03-07 1405", "2026-03-07 1405", "2026-03-07 1405 (2)"},
      {"2026-03-07 1405", "2026-03-07 1405", "2026-03-07 1405 (3)"},
      {"  ../x:y  ", "xy", "xy"},
      {"2026-03-07 1405 \xc3\x9c" "n\xc3\xaf" "code", "2026-03-07 1405 ncode", "2026-03-07 1405 ncode"},
  };
  for (const Case& c : cases) {
    auto made = app.call("prepare_backup", {{"stamp", c.stamp}});
    ASSERT_TRUE(made) << made.error().dump();
    const fs::path folder = made->get<std::string>();
    EXPECT_EQ(folder.parent_path(), fixture.backups());
    EXPECT_EQ(name_when_complete(folder), c.name) << folder;
    EXPECT_EQ(app.call("finish_backup", {{"folder", folder.string()}}).error(), "The backup has no copy of the database.");
    write_file(folder / "fernquill.db", "db");
    auto finished = app.call("finish_backup", {{"folder", folder.string()}});
    ASSERT_TRUE(finished) << finished.error().dump();
    EXPECT_EQ(*finished, (fixture.backups() / c.folder).string());
    EXPECT_FALSE(fs::exists(folder));
  }
  for (const char* stamp : {"///", "   "})
    EXPECT_EQ(app.call("prepare_backup", {{"stamp", stamp}}).error(), "Invalid backup name.");

  const fs::path first = fixture.backups() / "2026-03-07 1405";
  EXPECT_EQ(testing::file_bytes(first / ".account"), "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa");
  EXPECT_TRUE(fs::exists(first / "screenshots" / "2026" / "03" / "a.png"));
  // A copy of its own: the journal's file stays where it is.
  EXPECT_EQ(fs::hard_link_count(first / "screenshots" / "2026" / "03" / "a.png"), 1u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(first / "screenshots" / "link")));
  EXPECT_TRUE(backup_owner_matches(first, "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa"));
  EXPECT_FALSE(backup_owner_matches(first, std::nullopt));
}

// Neither a kill nor a failure leaves a folder that looks like a backup:
// what fails is removed at once, what a kill cut short at the next start.
TEST(PrepareBackupTest, ABackupThatFailsLeavesNothing) {
  BackupApp fixture;
  testing::TestApp& app = fixture.app;
  const auto before = fixture.entries();

  // A pipe among the screenshots cannot be copied.
  fs::create_directories(app.data_dir() / "screenshots");
  ASSERT_EQ(::mkfifo((app.data_dir() / "screenshots" / "pipe").c_str(), 0600), 0);
  auto refused = app.call("prepare_backup", {{"stamp", "2026-03-07 1405"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get<std::string>().starts_with("Could not copy screenshots: ")) << refused.error().dump();
  EXPECT_EQ(fixture.entries(), before);
  fs::remove(app.data_dir() / "screenshots" / "pipe");

  // The database copy failed: the interface discards the folder.
  const std::string made = app.call("prepare_backup", {{"stamp", "2026-03-07 1405"}})->get<std::string>();
  EXPECT_TRUE(app.call("discard_backup", {{"folder", made}}));
  EXPECT_EQ(fixture.entries(), before);

  // Only backups in progress can be finished or discarded.
  write_file(fixture.backups() / "kept" / "fernquill.db", "db");
  fs::create_directories(app.root.path() / "home" / ".in-progress-cccccccc-3333-4333-8333-cccccccccccc x");
  for (const fs::path& folder : {fixture.backups() / "kept", fixture.backups(), app.data_dir(),
                                 app.root.path() / "home" / ".in-progress-cccccccc-3333-4333-8333-cccccccccccc x"})
    for (const char* command : {"finish_backup", "discard_backup"})
      EXPECT_EQ(app.call(command, {{"folder", folder.string()}}).error(),
                "That is not a backup being made in Documents › Fern Quill Backups.")
          << command << " " << folder;
  EXPECT_TRUE(fs::exists(fixture.backups() / "kept" / "fernquill.db"));

  // Cut short by a kill: start-up removes it, and only it.
  const std::string cut = app.call("prepare_backup", {{"stamp", "2026-03-07 1406"}})->get<std::string>();
  write_file(fs::path(cut) / "fernquill.db", "half a database");
  write_file(fixture.backups() / ".in-progress-notes" / "a", "not ours");
  remove_backups_in_progress(fixture.backups());
  EXPECT_EQ(fixture.entries(), (std::vector<std::string>{".in-progress-notes", "kept"}));
}

TEST(StorageInfoTest, CountsTheDatabaseWithItsLogAndTheScreenshots) {
  testing::TestApp app;
  write_file(app.data_dir() / "fernquill.db", std::string(100, 'd'));
  write_file(app.data_dir() / "fernquill.db-shm", std::string(1000, 's'));
  write_file(app.data_dir() / "screenshots" / "a" / "b.png", std::string(7, 'p'));
  auto info = app.call("storage_info");
  ASSERT_TRUE(info) << info.error().dump();
  EXPECT_EQ(info->dump(), OrderedJson({{"dataDir", app.data_dir().string()},
                                       {"screenshotsBytes", 7},
                                       {"databaseBytes", 100},
                                       {"backupsDir", (app.root.path() / "home" / "Documents" / "Fern Quill Backups").string()}})
                              .dump());
  write_file(app.data_dir() / "fernquill.db-wal", std::string(20, 'w'));
  EXPECT_EQ((*app.call("storage_info"))["databaseBytes"], 120);
}

}  // namespace
}  // namespace fq

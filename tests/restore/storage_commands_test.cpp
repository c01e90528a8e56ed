// The storage figures and the folder of a new user backup.
#include <gtest/gtest.h>

#include <fstream>

#include "restore/backup_folders.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(PrepareBackupTest, NamesLabelsAndCopiesScreenshots) {
  testing::TestApp app;
  const fs::path backups = app.root.path() / "home" / "Documents" / "Fern Quill Backups";
  write_file(app.data_dir() / "account-owner", "AAAAAAAA-1111-4111-8111-AAAAAAAAAAAA\n");
  write_file(app.data_dir() / "screenshots" / "2026" / "03" / "a.png", "png");
  fs::create_symlink("/etc/hostname", app.data_dir() / "screenshots" / "link");

  struct Case {
    std::string stamp;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"2026-03-07 1405", "2026-03-07 1405"},
      {"2026-03-07 1405", "2026-03-07 1405 (2)"},
      {"2026-03-07 1405", "2026-03-07 1405 (3)"},
      {"  ../x:y  ", "xy"},
      {"2026-03-07 1405 \xc3\x9c" "n\xc3\xaf" "code", "2026-03-07 1405 ncode"},
  };
  for (const Case& c : cases) {
    auto folder = app.call("prepare_backup", {{"stamp", c.stamp}});
    ASSERT_TRUE(folder) << folder.error().dump();
    EXPECT_EQ(*folder, (backups / c.folder).string());
  }
  for (const char* stamp : {"///", "   "})
    EXPECT_EQ(app.call("prepare_backup", {{"stamp", stamp}}).error(), "Invalid backup name.");

  const fs::path first = backups / "2026-03-07 1405";
  std::ifstream marker(first / ".account");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa");
  EXPECT_TRUE(fs::exists(first / "screenshots" / "2026" / "03" / "a.png"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(first / "screenshots" / "link")));
  EXPECT_TRUE(backup_owner_matches(first, "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa"));
  EXPECT_FALSE(backup_owner_matches(first, std::nullopt));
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

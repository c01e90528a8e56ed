// What the program creates is its user's alone once the start has made new
// files private; folders of older versions are narrowed.
#include <gtest/gtest.h>

#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/file_modes.hpp"
#include "platform/new_file.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::TempDir;

class FileModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);  // a usual desktop umask before the program starts
    make_created_files_private();
  }
  void TearDown() override { ::umask(user_umask()); }
  TempDir root;
};

TEST_F(FileModesTest, NewFoldersFilesAndTheJournalArePrivate) {
  EXPECT_EQ(user_umask(), 022u);
  const fs::path data = root.path() / "share" / "com.fernquill.journal";
  fs::create_directories(data / "screenshots" / "2024");
  EXPECT_EQ(file_mode(data), 0700u);
  EXPECT_EQ(file_mode(data / "screenshots" / "2024"), 0700u);
  ASSERT_TRUE(write_new_file(data / "shot.png", "png"));
  EXPECT_EQ(file_mode(data / "shot.png"), 0600u);

  // SQLite creates the journal and its write-ahead log with its own default mode.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data / "fernquill.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  for (const char* name : {"fernquill.db", "fernquill.db-wal", "fernquill.db-shm"})
    EXPECT_EQ(file_mode(data / name), 0600u) << name;
  sqlite3_close(db);
}

TEST_F(FileModesTest, FoldersOfOlderVersionsAreNarrowed) {
  const fs::path old = root.path() / "old";
  fs::create_directories(old);
  ::chmod(old.c_str(), 0755);
  ASSERT_TRUE(make_folder_private(old));
  EXPECT_EQ(file_mode(old), 0700u);
  EXPECT_TRUE(make_folder_private(root.path() / "missing"));
  EXPECT_FALSE(fs::exists(root.path() / "missing"));
  ASSERT_TRUE(write_new_file(root.path() / "file", "x"));
  EXPECT_FALSE(make_folder_private(root.path() / "file"));
}

TEST_F(FileModesTest, UserFoldersAndExplicitModesFollowTheUsersUmask) {
  const fs::path downloads = root.path() / "home" / "Downloads";
  ASSERT_TRUE(create_user_folders(downloads));
  EXPECT_EQ(file_mode(root.path() / "home"), 0755u);
  EXPECT_EQ(file_mode(downloads), 0755u);
  ::chmod(downloads.c_str(), 0700);
  ASSERT_TRUE(create_user_folders(downloads));
  EXPECT_EQ(file_mode(downloads), 0700u) << "an existing folder is left as it is";
  ASSERT_TRUE(write_new_file(downloads / "export.csv", "a", 0644));
  EXPECT_EQ(file_mode(downloads / "export.csv"), 0644u);
}

// A replaced state file: never written through a link planted at its name or
// at its ".partial" name, and a leftover from a write a kill cut short is
// taken over.
TEST_F(FileModesTest, AReplacedFileIsNeverWrittenThroughALink) {
  auto text = [](const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path victim = root.path() / "victim", marker = root.path() / "account-owner";
  std::ofstream(victim) << "victim";
  fs::create_symlink(victim, marker);
  fs::create_symlink(victim, root.path() / "account-owner.partial");
  ASSERT_TRUE(replace_file(marker, "id"));
  EXPECT_EQ(text(victim), "victim");
  EXPECT_FALSE(fs::is_symlink(marker));
  EXPECT_EQ(text(marker), "id");
  EXPECT_EQ(file_mode(marker), 0600u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "account-owner.partial")));

  fs::create_directory(root.path() / "folder");
  auto refused = replace_file(root.path() / "folder", "x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with((root.path() / "folder").string() + ": "));
  EXPECT_TRUE(fs::is_directory(root.path() / "folder"));
}

}  // namespace
}  // namespace fq

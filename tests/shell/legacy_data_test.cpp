/*
 * Tests move_legacy_data, which moves entries from the legacy folder beside the data folder into
 * the data folder. Entries move only when the legacy folder holds a journal database and the data
 * folder holds none; an entry whose name already exists in the data folder stays behind, and the
 * legacy folder then stays too. A listing failure, whether returned or thrown, turns into an error
 * result; in every other case here the result is success, even when nothing moved.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "lib/legacy_data.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first, so nested files such as screenshots/2024/05/a.png take one
// call.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  // A missing file gives an empty string, since the iterator over a failed stream starts at its
  // end.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(LegacyDataTest, EverythingMovesIntoAnEmptyDataFolder) {
  testing::TempDir root;
  // Only the data folder is passed in; the legacy folder is expected as its sibling under the
  // other name.
  const fs::path legacy = root.path() / "com.fernquill.app", data = root.path() / "com.fernquill.journal";
  write(legacy / "fernquill.db", "old journal");
  write(legacy / "fernquill.db-wal", "wal");
  write(legacy / "screenshots/2024/05/a.png", "png");
  write(legacy / "account-owner", "id");
  ASSERT_TRUE(move_legacy_data(data));
  EXPECT_EQ(read(data / "fernquill.db"), "old journal");
  EXPECT_EQ(read(data / "screenshots/2024/05/a.png"), "png");
  EXPECT_EQ(read(data / "account-owner"), "id");
  // With every entry moved, the emptied legacy folder is removed.
  EXPECT_FALSE(fs::exists(legacy));
}

TEST(LegacyDataTest, NothingMovesWhenTheDataFolderHasAJournal) {
  testing::TempDir root;
  const fs::path legacy = root.path() / "com.fernquill.app", data = root.path() / "com.fernquill.journal";
  write(legacy / "fernquill.db", "old");
  write(data / "fernquill.db", "new");
  ASSERT_TRUE(move_legacy_data(data));
  EXPECT_EQ(read(data / "fernquill.db"), "new");
  // A journal already in the data folder blocks the whole move, so both journals keep their own
  // contents.
  EXPECT_EQ(read(legacy / "fernquill.db"), "old");
}

TEST(LegacyDataTest, ClashingEntriesStayAndKeepTheLegacyFolder) {
  testing::TempDir root;
  const fs::path legacy = root.path() / "com.fernquill.app", data = root.path() / "com.fernquill.journal";
  write(legacy / "fernquill.db", "old");
  write(legacy / "screenshots/a.png", "legacy shot");
  write(data / "screenshots/b.png", "current shot");
  ASSERT_TRUE(move_legacy_data(data));
  // The journal moves, but the screenshots folder clashes with an existing one and is not merged:
  // a.png stays in the legacy folder.
  EXPECT_EQ(read(data / "fernquill.db"), "old");
  EXPECT_FALSE(fs::exists(data / "screenshots/a.png"));
  EXPECT_EQ(read(legacy / "screenshots/a.png"), "legacy shot");
}

TEST(LegacyDataTest, WithoutALegacyJournalNothingHappens) {
  testing::TempDir root;
  const fs::path legacy = root.path() / "com.fernquill.app", data = root.path() / "com.fernquill.journal";
  write(legacy / "notes.txt", "x");
  ASSERT_TRUE(move_legacy_data(data));
  // Without a legacy journal, the data folder is not even created.
  EXPECT_FALSE(fs::exists(data));
  EXPECT_TRUE(fs::exists(legacy / "notes.txt"));
}

// A listing can fail at any entry (the directory iterator's ++ throws then):
// the step reports the line and start-up goes on with the next step.
TEST(LegacyDataTest, AListingFailureIsReportedNotThrown) {
  testing::TempDir root;
  const fs::path legacy = root.path() / "com.fernquill.app", data = root.path() / "com.fernquill.journal";
  write(legacy / "fernquill.db", "old");
  // One lister returns an error and one throws as a directory iterator does; both must give the
  // same kind of result.
  const ListFolder failing[] = {
      [](const fs::path&) -> std::expected<std::vector<fs::path>, std::string> {
        return std::unexpected(std::string("Input/output error"));
      },
      [](const fs::path& folder) -> std::expected<std::vector<fs::path>, std::string> {
        throw fs::filesystem_error("directory iterator cannot advance", folder,
                                   std::make_error_code(std::errc::io_error));
      },
  };
  for (const auto& list : failing) {
    std::expected<void, std::string> moved;
    ASSERT_NO_THROW(moved = move_legacy_data(data, list));
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("Could not move data from " + legacy.string() + ": ")) << moved.error();
    // The search leaves out the first letter so it matches "Input/output error" from the returned
    // text and the system's wording of io_error in whichever case it uses.
    EXPECT_NE(moved.error().find("nput/output error"), std::string::npos) << moved.error();
    EXPECT_EQ(read(legacy / "fernquill.db"), "old");  // the legacy folder stays as it was
  }
}

}  // namespace
}  // namespace fq

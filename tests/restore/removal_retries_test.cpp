// The restore's clean-up: which failed removals are tried again, and a folder
// of the journal's screenshots that is a link to somewhere else.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/screenshot_files.hpp"
#include "restore/removal_retries.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;

// Each case lists the errors the fake removal answers in turn before it succeeds. The expected
// call count shows which errors remove_with_retries tries again: here only busy and interrupted. A
// run of 40 busy answers stops after 21 tries.
TEST(RemovalRetriesTest, OnlyAFailureThatCanPassIsTriedAgain) {
  struct Case {
    const char* name;
    std::vector<std::errc> failures;  // answered in turn, then success
    // This is the expected number of calls. For "busy, then a link" it is 2: busy, a pause, then
    // the link error ends the retries.
    int tries;
  };
  const std::vector<Case> cases = {
      {"removed at once", {}, 1},
      {"nothing to remove", {std::errc::no_such_file_or_directory}, 1},
      {"a link on the way", {std::errc::too_many_symbolic_link_levels}, 1},
      {"a file where a folder was", {std::errc::not_a_directory}, 1},
      {"no permission", {std::errc::permission_denied}, 1},
      {"not allowed", {std::errc::operation_not_permitted}, 1},
      {"read-only disk", {std::errc::read_only_file_system}, 1},
      {"busy, then removed", {std::errc::device_or_resource_busy, std::errc::device_or_resource_busy}, 3},
      {"interrupted, then removed", {std::errc::interrupted}, 2},
      {"busy, then a link", {std::errc::device_or_resource_busy, std::errc::too_many_symbolic_link_levels}, 2},
      {"busy for good", std::vector<std::errc>(40, std::errc::device_or_resource_busy), 21},
  };
  for (const Case& c : cases) {
    int tries = 0;
    int pauses = 0;
    remove_with_retries(
        [&] {
          // The post-increment makes `at` this call's index from 0, and leaves `tries` as the
          // number of calls.
          const auto at = static_cast<std::size_t>(tries++);
          // Past the listed failures, an empty error_code stands for a removal that worked.
          return at < c.failures.size() ? std::make_error_code(c.failures[at]) : std::error_code();
        },
        [&] { ++pauses; });
    EXPECT_EQ(tries, c.tries) << c.name;
    // One pause comes between each two tries, so there is one pause fewer than tries.
    EXPECT_EQ(pauses, c.tries - 1) << c.name;
  }
}

// The removal refuses to follow the link: it ends at the first try, and the
// file behind the link stays.
TEST(RemovalRetriesTest, AFileUnderALinkedFolderIsLeftAtTheFirstTry) {
  testing::TempDir dir;
  const fs::path screenshots = dir.path() / "screenshots";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere / "01");
  fs::create_directories(screenshots);
  std::ofstream(elsewhere / "01" / "a.png") << "behind the link";
  // "2024" is a folder link, so "2024/01/a.png" reaches a real file only through it.
  fs::create_directory_symlink(elsewhere, screenshots / "2024");
  std::ofstream(dir.path() / "file") << "not a folder";
  // "2023" links to a plain file, so the path under it runs through something that is not a
  // folder.
  fs::create_symlink(dir.path() / "file", screenshots / "2023");

  for (const char* relative : {"2024/01/a.png", "2023/01/a.png"}) {
    int pauses = 0;
    // The integer result is read as a generic errno value, with zero meaning success.
    remove_with_retries(
        [&] { return std::error_code(remove_screenshot_file(screenshots, relative), std::generic_category()); },
        [&] { ++pauses; });
    EXPECT_EQ(pauses, 0) << relative;
  }
  EXPECT_EQ(testing::file_bytes(elsewhere / "01" / "a.png"), "behind the link");
  EXPECT_TRUE(fs::is_symlink(screenshots / "2024"));
}

}  // namespace
}  // namespace fq

/*
 * Tests several shell commands: app_info's answer text, erase_screenshot_files removing its folder
 * without following links and succeeding when it is absent, reveal_item_in_dir showing only
 * absolute paths the system reads as written, and the account server configuration trimming
 * trailing slashes from its address.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "account/server_config.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

TEST(AppInfoTest, VersionThenEnv) {
  testing::TestApp t;
  auto info = t.call("app_info");
  ASSERT_TRUE(info);
  // The dumped text is compared, so version coming before env is part of the expected answer.
  EXPECT_EQ(info->dump(), R"({"version":"1.4.2","env":"production"})");
}

TEST(EraseScreenshotFilesTest, RemovesTheFolderAndToleratesItsAbsence) {
  testing::TempDir outside;
  std::ofstream(outside.path() / "keep.png") << "keep";
  testing::TestApp t;
  EXPECT_EQ(*t.call("erase_screenshot_files"), nullptr);  // no folder yet

  const auto shots = t.data_dir() / "screenshots";
  std::filesystem::create_directories(shots / "2024" / "05");
  std::ofstream(shots / "2024" / "05" / "a.png") << "x";
  // The link inside the folder is removed with it, but the file it points to must survive.
  std::filesystem::create_directory_symlink(outside.path(), shots / "link");
  EXPECT_EQ(*t.call("erase_screenshot_files"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(shots));
  EXPECT_TRUE(std::filesystem::exists(outside.path() / "keep.png"));  // links are not followed
}

// The system calls would read a path with a NUL as a shorter one: another
// item than the one the page named would be shown.
TEST(RevealItemInDirTest, ShowsOnlyPathsTheSystemReadsAsWritten) {
  testing::TestApp t;
  const std::string item = (t.root.path() / "export.csv").string();
  struct Case {
    std::string path;
    std::string error;  // empty: revealed
  };
  // The explicit length 10 keeps the NUL in the path; a relative path gets its own message, and
  // the empty path counts as invalid.
  const Case cases[] = {
      {item, ""},
      {item + std::string("\0/../other", 10), "invalid path: " + item + std::string("\0/../other", 10)},
      {"/tmp/a\nb", "invalid path: /tmp/a\nb"},
      {"export.csv", "not an absolute path: export.csv"},
      {"", "invalid path: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    // The count before the call shows that a refused path reveals nothing.
    const std::size_t before = t.opener->revealed.size();
    // Here the command name is given with ':' and '|' as written, not percent-encoded.
    auto answer = t.call("plugin:opener|reveal_item_in_dir", {{"paths", {c.path}}});
    if (c.error.empty()) {
      EXPECT_TRUE(answer);
      EXPECT_EQ(t.opener->revealed.back(), c.path);
    } else {
      EXPECT_EQ(answer.error(), OrderedJson(c.error));
      EXPECT_EQ(t.opener->revealed.size(), before);
    }
  }
}

TEST(ServerConfigTest, TrailingSlashesRemoved) {
  struct Case {
    const char* url;
    const char* base;
  };
  const Case cases[] = {
      {"https://accounts.example.co", "https://accounts.example.co"},
      {"https://accounts.example.co/", "https://accounts.example.co"},
      {"https://accounts.example.co///", "https://accounts.example.co"},
      {"https://a.example/v1/", "https://a.example/v1"},
      {"///", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_trailing_slashes(c.url), c.base) << c.url;
  // An empty URL and key give no configuration; a given one has its base trimmed and its key kept.
  EXPECT_FALSE(server_config_from_build("", "").has_value());
  auto config = server_config_from_build("https://a.example//", "pk");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->base_url, "https://a.example");
  EXPECT_EQ(config->publishable_key, "pk");
}

}  // namespace
}  // namespace fq

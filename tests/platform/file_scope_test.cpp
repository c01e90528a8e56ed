/*
 * Tests percent_decode, resolve_in_scope and image_content_type. Decoding runs once and refuses
 * broken escapes and NUL. Only existing regular files below the screenshots folder resolve, so
 * parent steps, prefix-sharing siblings, folders, links, missing files and relative paths are
 * refused.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_scope.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(PercentDecodeTest, DecodesOnceAndRefusesBrokenEscapes) {
  EXPECT_EQ(percent_decode("%2Fa%20b"), "/a b");
  // %25 decodes to %, leaving "%2e" as text; a second pass would turn it into ".".
  EXPECT_EQ(percent_decode("%252e"), "%2e");  // once, not twice
  EXPECT_FALSE(percent_decode("%2").has_value());
  EXPECT_FALSE(percent_decode("%zz").has_value());
  // A well-formed escape is still refused when it decodes to a NUL byte.
  EXPECT_FALSE(percent_decode("a%00b").has_value());
}

TEST(FileScopeTest, ServesOnlyRegularFilesBelowTheFolder) {
  testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path shots = data / "screenshots";
  write(shots / "2024" / "05" / "a.png");
  write(shots / "restored-1" / "2023" / "01" / "b.jpg");
  write(data / "fernquill.db");
  // This sibling shares the folder name as a prefix and must be refused, so scope is judged by
  // whole path components rather than string prefixes.
  write(data / "screenshots-old" / "c.png");
  fs::create_directories(shots / "2024" / "06");
  // A link inside the folder that points at the database must not be served.
  fs::create_symlink(data / "fernquill.db", shots / "2024" / "link.png");

  struct Case {
    fs::path requested;
    bool served;
  };
  const Case cases[] = {
      {shots / "2024/05/a.png", true},
      {shots / "restored-1/2023/01/b.jpg", true},
      {data / "fernquill.db", false},
      {shots / ".." / "fernquill.db", false},
      {data / "screenshots-old/c.png", false},
      {shots / "2024/06", false},
      {shots, false},
      {shots / "2024/link.png", false},
      {shots / "missing.png", false},
      {fs::path("screenshots/2024/05/a.png"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_in_scope(shots, c.requested).has_value(), c.served) << c.requested;
}

TEST(FileScopeTest, ImageTypesByExtension) {
  EXPECT_EQ(image_content_type("a.PNG"), "image/png");
  EXPECT_EQ(image_content_type("a.jpeg"), "image/jpeg");
  // The upper-case PNG shows extensions match in any case; an unknown one gives an empty type.
  EXPECT_EQ(image_content_type("a.db"), "");
}

}  // namespace
}  // namespace fq

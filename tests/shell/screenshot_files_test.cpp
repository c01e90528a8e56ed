/*
 * Tests saving, locating and deleting screenshot files through the command layer. save_screenshot
 * takes raw bytes with x-ext and x-month headers, picks the stored extension from the bytes'
 * signature rather than the declared type, and answers a path relative to the screenshots folder.
 * screenshot_path and clean_screenshot_path accept only plain relative names, delete_screenshot
 * refuses every other path with a shortened echo, tolerates a file already gone and does not
 * follow links, and erase_screenshot_files leaves saving able to recreate its folders.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "lib/screenshot_files.hpp"
#include "platform/utf8_text.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

// The explicit length is needed because the literals contain NUL bytes, which would otherwise end
// the strings early.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);

// raw_body marks the body as bytes rather than JSON; JsonBodyIsRefused shows the command refuses
// the JSON form.
CommandCall raw(std::string body, std::map<std::string, std::string> headers) {
  CommandCall call;
  call.name = "save_screenshot";
  call.body = std::move(body);
  call.headers = std::move(headers);
  call.raw_body = true;
  return call;
}

TEST(SaveScreenshotTest, CaseTable) {
  struct Case {
    const char* name;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string outcome;  // "png"/"jpg": stored with that extension; else the error
  };
  // The order of checks follows from the table: x-ext is checked before the body's signature, and
  // the signature before x-month. x-ext only gates the request, accepting png or jpeg in any case;
  // x-month is checked for its shape alone, so month 13 passes while dashes, one-digit months and
  // ".." fail.
  const Case cases[] = {
      {"png as declared", kPng, {{"x-ext", "png"}, {"x-month", "2024/05"}}, "png"},
      {"png declared jpeg", kPng, {{"x-ext", "JPEG"}, {"x-month", "2024/05"}}, "png"},
      {"jpeg declared png", kJpeg, {{"x-ext", "png"}, {"x-month", "2024/05"}}, "jpg"},
      {"jpeg without x-ext", kJpeg, {{"x-month", "2024/05"}}, "jpg"},
      {"non-ascii x-ext counts as png", kJpeg, {{"x-ext", "p\xC3\xA9"}, {"x-month", "2024/05"}}, "jpg"},
      {"three jpeg bytes", std::string("\xFF\xD8\xFF"), {{"x-month", "2024/05"}}, "jpg"},
      {"month 13 accepted", kPng, {{"x-month", "2024/13"}}, "png"},
      {"gif declared", kPng, {{"x-ext", "GIF"}, {"x-month", "2024/05"}}, "unsupported image type: gif"},
      {"empty declared", kPng, {{"x-ext", ""}, {"x-month", "2024/05"}}, "unsupported image type: "},
      {"gif body", "GIF89a....", {{"x-month", "2024/05"}}, "not a PNG or JPEG image"},
      {"two jpeg bytes", std::string("\xFF\xD8"), {{"x-month", "2024/05"}}, "not a PNG or JPEG image"},
      {"gif body before month", "GIF89a....", {}, "not a PNG or JPEG image"},
      {"no month", kPng, {}, "missing x-month header"},
      {"dashed month", kPng, {{"x-month", "2024-05"}}, "invalid x-month header: 2024-05"},
      {"short month", kPng, {{"x-month", "2024/5"}}, "invalid x-month header: 2024/5"},
      {"long month", kPng, {{"x-month", "24/05/1"}}, "invalid x-month header: 24/05/1"},
      {"climbing month", kPng, {{"x-month", "../../x"}}, "invalid x-month header: ../../x"},
  };
  TestApp t;
  for (const auto& c : cases) {
    auto result = t.call(raw(c.body, c.headers));
    // A stored case must answer a path starting with its month and a slash, ending with the chosen
    // extension, and naming a file that holds exactly the bytes sent.
    if (c.outcome == "png" || c.outcome == "jpg") {
      ASSERT_TRUE(result) << c.name << ": " << result.error().dump();
      const std::string relative = result->get<std::string>();
      EXPECT_TRUE(relative.starts_with(c.headers.at("x-month") + "/")) << c.name;
      EXPECT_TRUE(relative.ends_with("." + c.outcome)) << c.name;
      std::ifstream in(t.data_dir() / "screenshots" / relative, std::ios::binary);
      std::string stored((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(stored, c.body) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.outcome) << c.name;
    }
  }
}

TEST(SaveScreenshotTest, JsonBodyIsRefused) {
  TestApp t;
  auto result = t.call("save_screenshot", {{"bytes", "x"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "expected raw image bytes");
}

// Twenty saves into the same month in quick succession must give twenty distinct names, so no save
// overwrites another.
TEST(SaveScreenshotTest, SavesInOneNanosecondNeverReplaceEachOther) {
  TestApp t;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    auto result = t.call(raw(kPng + std::to_string(i), {{"x-month", "2024/05"}}));
    ASSERT_TRUE(result);
    names.insert(result->get<std::string>());
  }
  EXPECT_EQ(names.size(), 20u);
}

TEST(ScreenshotPathTest, Rule) {
  // The expected folder shows that data lives under data/screenshots below the resolver's root.
  FixedPathResolver paths("/root");
  const fs::path shots = "/root/data/screenshots";
  struct Case {
    std::string relative;
    std::optional<fs::path> file;
  };
  // Doubled slashes and inner "." parts are folded away, while the empty path, absolute paths, any
  // "..", a leading "./" and a bare "." are refused; other top-level folders such as restored-ab
  // are allowed.
  const Case cases[] = {
      {"2024/05/1.png", shots / "2024/05/1.png"},
      {"2024//05/./1.png", shots / "2024/05/1.png"},
      {"restored-ab/2023/01/2.jpg", shots / "restored-ab/2023/01/2.jpg"},
      {"", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"../fernquill.db", std::nullopt},
      {"2024/../../fernquill.db", std::nullopt},
      {"./2024/05/1.png", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = screenshot_path(paths, c.relative);
    if (c.file) {
      ASSERT_TRUE(file) << c.relative;
      EXPECT_EQ(*file, *c.file);
    } else {
      ASSERT_FALSE(file) << c.relative;
      EXPECT_EQ(file.error(), "invalid screenshot path: " + c.relative);
    }
  }
}

// Paths a hostile page may send. A NUL ends the name for the system calls,
// so "..\0" must not pass as a name just because it is not "..".
std::vector<std::string> hostile_paths() {
  using namespace std::string_literals;
  // Besides NULs, the list covers control characters, backslashes, a lone slash, a 256-character
  // name and a 4096-character path.
  std::vector<std::string> paths = {
      "..\0/fernquill.db"s,
      "..\0/..\0/home/Documents/precious.txt"s,
      ".\0./fernquill.db"s,
      "2024/05/1.png\n",
      "2024/05/\x7f" "1.png",
      "2024/05/1\x1b.png",
      "..",
      ".",
      "./2024/05/1.png",
      "2024/../../fernquill.db",
      "2024/05/..",
      "",
      "/",
      "//",
      "/etc/passwd",
      "..\\fernquill.db",
      "2024\\05\\1.png",
      "2024/05/" + std::string(256, 'a'),
      std::string(4096, 'a'),
  };
  // A NUL at every place of a path that names the real file, and of one that
  // climbs out: each would reach another file than the one checked.
  for (const std::string base : {"2024/05/1.png", "../fernquill.db"})
    for (std::size_t at = 0; at <= base.size(); ++at) paths.push_back(std::string(base).insert(at, 1, '\0'));
  return paths;
}

TEST(ScreenshotPathTest, OnlyPlainNamesPass) {
  for (const std::string& relative : hostile_paths()) {
    SCOPED_TRACE(::testing::PrintToString(relative));
    // Each of these must be refused.
    EXPECT_FALSE(clean_screenshot_path(relative));
  }
  // The removal itself refuses a part the system calls would read differently.
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "shots");
  std::ofstream(dir.path() / "kept") << "x";
  // remove_screenshot_file checks again by itself and answers EINVAL for a name with a NUL; the
  // length 8 keeps the NUL in the string.
  EXPECT_EQ(remove_screenshot_file(dir.path() / "shots", std::string("..\0/kept", 8)), EINVAL);
  EXPECT_TRUE(fs::exists(dir.path() / "kept"));
  // Names at the limits still pass.
  EXPECT_TRUE(clean_screenshot_path("2024/05/" + std::string(255, 'a')));
  EXPECT_TRUE(clean_screenshot_path("restored-x/1.png/"));
}

TEST(DeleteScreenshotTest, HostilePathsAreRefusedAndEveryFileSurvives) {
  TestApp t;
  const fs::path home = t.root.path() / "home";
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents" / "precious.txt") << "precious";
  fs::create_directories(t.data_dir() / "screenshots" / "2024" / "05");
  std::ofstream(t.data_dir() / "fernquill.db") << "journal";
  std::ofstream(t.data_dir() / "screenshots" / "2024" / "05" / "1.png") << "png";

  for (const std::string& relative : hostile_paths()) {
    SCOPED_TRACE(::testing::PrintToString(relative));
    auto answer = t.call("delete_screenshot", {{"path", relative}});
    ASSERT_FALSE(answer);
    // The expected error shortens the path with shorten_text, so the 4096-character path comes
    // back cut.
    EXPECT_EQ(answer.error(), OrderedJson("invalid screenshot path: " + shorten_text(relative)));
  }
  EXPECT_TRUE(fs::exists(home / "Documents" / "precious.txt"));
  EXPECT_TRUE(fs::exists(t.data_dir() / "fernquill.db"));
  EXPECT_TRUE(fs::exists(t.data_dir() / "screenshots" / "2024" / "05" / "1.png"));
}

TEST(DeleteScreenshotTest, IdempotentAndNeverThroughLinksOrFolders) {
  TestApp t;
  auto saved = t.call(raw(kPng, {{"x-month", "2024/05"}}));
  ASSERT_TRUE(saved);
  const std::string relative = saved->get<std::string>();
  // A delete answers null, and a second delete of the same, now missing file answers null as well.
  EXPECT_EQ(*t.call("delete_screenshot", {{"path", relative}}), nullptr);
  EXPECT_FALSE(fs::exists(t.data_dir() / "screenshots" / relative));
  EXPECT_EQ(*t.call("delete_screenshot", {{"path", relative}}), nullptr);  // already gone
  // Deleting the last file does not remove the now empty month folder.
  EXPECT_TRUE(fs::is_directory(t.data_dir() / "screenshots/2024/05"));     // month folder stays

  // A linked folder inside screenshots must not lead the delete outside.
  testing::TempDir outside;
  std::ofstream(outside.path() / "victim.png") << "x";
  // The linked folder points outside screenshots; a delete through it must fail and leave the
  // target file.
  fs::create_directory_symlink(outside.path(), t.data_dir() / "screenshots/linked");
  auto through = t.call("delete_screenshot", {{"path", "linked/victim.png"}});
  EXPECT_FALSE(through);
  EXPECT_TRUE(fs::exists(outside.path() / "victim.png"));
  EXPECT_FALSE(t.call("delete_screenshot", {{"path", "2024/05"}}));  // a folder is not a file
  EXPECT_TRUE(fs::is_directory(t.data_dir() / "screenshots/2024/05"));

  auto invalid = t.call("delete_screenshot", {{"path", "../fernquill.db"}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "invalid screenshot path: ../fernquill.db");
}

// erase_screenshot_files removes the whole screenshots folder, so the next save must create the
// folder and its month subfolders again.
TEST(EraseScreenshotFilesTest, SaveAfterEraseRecreatesTheFolders) {
  TestApp t;
  ASSERT_TRUE(t.call(raw(kPng, {{"x-month", "2024/05"}})));
  EXPECT_EQ(*t.call("erase_screenshot_files"), nullptr);
  EXPECT_FALSE(fs::exists(t.data_dir() / "screenshots"));
  auto again = t.call(raw(kPng, {{"x-month", "2023/11"}}));
  ASSERT_TRUE(again);
  EXPECT_TRUE(fs::exists(t.data_dir() / "screenshots" / again->get<std::string>()));
}

}  // namespace
}  // namespace fq

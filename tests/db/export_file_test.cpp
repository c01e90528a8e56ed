// export_file: cleaned names, de-duplication, exclusive creation.
#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "db/export_file.hpp"
#include "platform/file_modes.hpp"
#include "support/scoped_env.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

// Per these cases, spaces, slashes, colons, control characters and non-ASCII characters are
// dropped, and leading dots are stripped. "../../notes.txt" loses its slashes, then its four
// leading dots. A name left empty is refused.
TEST(ExportFileName, CleanedByTheRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"fern-quill-journal-xauusd-2026-01-31.csv", "fern-quill-journal-xauusd-2026-01-31.csv"},
      {"my report: 2026/01.csv", "myreport202601.csv"},
      {"../../notes.txt", "notes.txt"},
      {"Jurnal-émoji-✓.csv", "Jurnal-moji-.csv"},
      {".hidden", "hidden"},
      {"a\nb\x01.c", "ab.c"},
      {"...", nullptr},
      {"///", nullptr},
      {"", nullptr},
  };
  for (const auto& [proposed, cleaned] : cases) {
    SCOPED_TRACE(proposed);
    auto name = clean_file_name(proposed);
    if (cleaned == nullptr) EXPECT_FALSE(name);
    else EXPECT_EQ(name, cleaned);
  }
  // The counter goes before the last extension only, and at the end of a name with no dot.
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_file_name("README", 3), "README (3)");
}

// downloads is home/Downloads under the test app's root, created before each test. save calls
// export_file, which returns the full path it wrote.
class ExportFile : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(downloads()); }
  std::filesystem::path downloads() const { return app.root.path() / "home" / "Downloads"; }
  CommandResult save(const std::string& name, const std::string& contents = "a,b\n") {
    return app.call("export_file", {{"fileName", name}, {"contents", contents}});
  }
  testing::TestApp app;
};

// Each save of name.csv uses its expected name as contents, so the byte check proves every call
// wrote its own file. Counters start at (2).
TEST_F(ExportFile, ClashingNamesGetACounter) {
  for (const char* expected : {"name.csv", "name (2).csv", "name (3).csv"}) {
    auto written = save("name.csv", expected);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, (downloads() / expected).string());
    EXPECT_EQ(testing::file_bytes(downloads() / expected), expected);
  }
  std::filesystem::create_directory(downloads() / "README");
  EXPECT_EQ(*save("README"), (downloads() / "README (2)").string()) << "a folder counts as taken";
  EXPECT_EQ(*save("../x:y.txt", ""), (downloads() / "xy.txt").string());
  EXPECT_EQ(testing::file_bytes(downloads() / "xy.txt"), "");
}

// report.csv links to an existing file and report (2).csv to a missing one. Both count as taken,
// so the export goes to report (3). outside.txt keeps its bytes, and the dangling link's target is
// not created.
TEST_F(ExportFile, APlantedLinkIsNeitherFollowedNorOverwritten) {
  const auto outside = app.root.path() / "outside.txt";
  { std::ofstream(outside) << "keep"; }
  std::filesystem::create_symlink(outside, downloads() / "report.csv");
  std::filesystem::create_symlink(app.root.path() / "missing.txt", downloads() / "report (2).csv");
  auto written = save("report.csv", "new");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, (downloads() / "report (3).csv").string());
  EXPECT_EQ(testing::file_bytes(outside), "keep");
  EXPECT_FALSE(std::filesystem::exists(app.root.path() / "missing.txt"));
}

TEST_F(ExportFile, Refusals) {
  EXPECT_EQ(save("///").error(), "Invalid file name.");
  EXPECT_EQ(app.call("export_file", {{"contents", "x"}}).error(), "command export_file missing required key fileName");
  // A regular file in place of Downloads makes the save fail. The error starts with the target
  // path, followed by a system reason that the test does not pin.
  std::filesystem::remove(downloads());
  { std::ofstream(downloads()) << "a file where the folder should be"; }
  EXPECT_TRUE(save("a.csv").error().get<std::string>().starts_with(
      fmt::format("Could not save {}: ", (downloads() / "a.csv").string())));
}

TEST_F(ExportFile, AMissingDownloadsFolderIsCreatedAsTheUsersOwn) {
  // Removing both Downloads and home leaves export_file to create the whole chain.
  std::filesystem::remove(downloads());
  std::filesystem::remove(downloads().parent_path());
  make_created_files_private();  // as at start: the program's own files are private
  auto written = save("report.csv");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(testing::file_bytes(downloads() / "report.csv"), "a,b\n");
  // Downloads and the export are the user's, not the journal's: the user's umask applies.
  EXPECT_EQ(testing::file_mode(downloads()), 0777 & ~user_umask());
  // The folder and the file get 0777 and 0666 masked by the user's umask, not the private mode
  // that make_created_files_private set. The umask call that follows restores the user's umask for
  // later tests.
  EXPECT_EQ(testing::file_mode(downloads() / "report.csv"), 0666 & ~user_umask());
  ::umask(user_umask());
}

// user-dirs.dirs names $HOME/Unduhan. With HOME pointed at the temp dir and XDG_CONFIG_HOME unset,
// XdgPathResolver must read ~/.config there and create Unduhan.
TEST(ExportFileXdg, TheDownloadsFolderOfTheUsersDirsIsMade) {
  testing::TempDir home;
  std::filesystem::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Unduhan\"\n";
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  testing::TestApp app([](AppBuilder& builder) {
    builder.paths(std::make_unique<XdgPathResolver>("com.fernquill.journal"));
  });
  auto written = app.call("export_file", {{"fileName", "a.csv"}, {"contents", "x"}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, (home.path() / "Unduhan" / "a.csv").string());
}

// Disk full, by a file size limit: the write fails half-way.
TEST_F(ExportFile, AFailedWriteLeavesNoFileBehind) {
  // SIGXFSZ is ignored so that passing RLIMIT_FSIZE makes the write fail with "File too large"
  // instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // The 4096-byte limit is below the 10000-byte contents, so the write stops part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(10000, 'x');
  // Both attempts must report report.csv itself, so the first failure cannot have left a partial
  // file that pushes the second onto report (2).csv.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = save("report.csv", big);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), fmt::format("Could not save {}: File too large", (downloads() / "report.csv").string()))
        << "attempt " << attempt;
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  // With the old limit back, Downloads is empty and the same save now succeeds under the plain
  // name.
  EXPECT_TRUE(std::filesystem::is_empty(downloads()));
  EXPECT_EQ(*save("report.csv", big), (downloads() / "report.csv").string());
}

}  // namespace
}  // namespace fq

// The desktop opener with fake opener programs on PATH.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "platform/file_modes.hpp"
#include "platform/opener.hpp"
#include "support/scoped_env.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

void program(const fs::path& file, const std::string& script) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << script;
  fs::permissions(file, fs::perms::owner_all);
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The opener runs on its own; its traces appear when it gets to them.
bool appears(const fs::path& file) {
  for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(50ms);
  return fs::exists(file);
}

TEST(OpenerTest, AnOpenerStillRunningAfterItsGraceHasOpenedUnderTheUsersUmask) {
  TempDir root;
  const fs::path release = root.path() / "release", out = root.path() / "out";
  // Like xdg-open running a browser in the foreground: it ends only when released
  // (or after 20 s, far beyond the grace).
  program(root.path() / "bin/xdg-open",
          "#!/bin/sh\n"
          "i=0; while [ ! -e \"$RELEASE\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
          "printf '%s\\n' \"$#\" \"$1\" \"$(umask)\" \"$([ -e \"$RELEASE\" ] && echo released)\" > \"$OUT.tmp\"\n"
          "mv \"$OUT.tmp\" \"$OUT\"\n");
  ScopedEnv path("PATH", (root.path() / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv release_env("RELEASE", release.string());
  ScopedEnv out_env("OUT", out.string());
  make_created_files_private();

  const std::string url = "https://site.example/docs/a b;$(touch pwned)";
  DesktopOpener opener(200ms);
  ASSERT_TRUE(opener.open_url(url));
  EXPECT_FALSE(fs::exists(out)) << "the call waited for the opener to end";
  std::ofstream(release) << "go";
  ASSERT_TRUE(appears(out));
  EXPECT_EQ(read(out), fmt::format("1\n{}\n{:04o}\nreleased\n", url, user_umask()));
  EXPECT_FALSE(fs::exists(root.path() / "pwned"));
  ::umask(user_umask());
}

// Without a desktop, xdg-open starts, says why it cannot open anything and
// exits non-zero: that is a failure to open, with its own words.
TEST(OpenerTest, ReportsAFailureToStartAndAFailedExit) {
  struct Case {
    const char* name;
    const char* script;  // the xdg-open on PATH; none when null
    std::string error;   // empty: success
    bool prefix = false;  // the error only begins so (the system's words follow)
  };
  const Case cases[] = {
      {"no opener at all", nullptr, "No opener program (xdg-open or gio) was found."},
      {"an opener that cannot start", "#!/nonexistent/interpreter\n", "Could not run xdg-open: ", true},
      {"no method available",
       "#!/bin/sh\necho >&2\necho \"  xdg-open: no method available for opening '$1'  \" >&2\necho second line >&2\nexit 3\n",
       "xdg-open: no method available for opening 'https://site.example/'"},
      {"only the first line", "#!/bin/sh\necho one >&2\necho two >&2\nexit 1\n", "one"},
      {"a silent failure", "#!/bin/sh\nexit 4\n", "xdg-open ended with status 4"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", "xdg-open was stopped by signal 9"},
      {"a success after words", "#!/bin/sh\necho opening >&2\nexit 0\n", ""},
  };
  for (const auto& c : cases) {
    TempDir root;
    fs::create_directories(root.path() / "bin");
    if (c.script) program(root.path() / "bin/xdg-open", c.script);
    ScopedEnv path("PATH", (root.path() / "bin").string());
    // Generous: a failure is reported however slow the machine is.
    auto opened = DesktopOpener(20s).open_url("https://site.example/");
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << c.name << ": " << opened.error();
    } else {
      ASSERT_FALSE(opened) << c.name;
      if (c.prefix) EXPECT_TRUE(opened.error().starts_with(c.error)) << c.name << ": " << opened.error();
      else EXPECT_EQ(opened.error(), c.error) << c.name;
    }
  }
  EXPECT_FALSE(DesktopOpener().open_url("--help"));
}

// A browser that xdg-open runs in the foreground inherits its error output:
// it must never block on a pipe that nobody reads once the grace is over.
TEST(OpenerTest, AnOpenerWritingMuchErrorOutputNeverBlocks) {
  TempDir root;
  const fs::path out = root.path() / "out";
  program(root.path() / "bin/xdg-open", "#!/bin/sh\nsleep 0.3\nhead -c 1000000 /dev/zero >&2\ntouch \"$OUT\"\n");
  ScopedEnv path("PATH", (root.path() / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv out_env("OUT", out.string());
  ASSERT_TRUE(DesktopOpener(50ms).open_url("https://site.example/"));
  EXPECT_TRUE(appears(out));
}

TEST(OpenerTest, RevealShowsTheItemsFolderAndNeverOpensAFile) {
  TempDir root;
  const fs::path log = root.path() / "opened";
  program(root.path() / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$LOG\"\n");
  ScopedEnv path("PATH", (root.path() / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv log_env("LOG", log.string());
  // No file manager to ask: the folder is opened instead.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  const fs::path folder = root.path() / "exports";
  fs::create_directories(folder);
  std::ofstream(folder / "report.csv") << "a,b";
  fs::create_symlink(folder / "report.csv", root.path() / "link.csv");

  DesktopOpener opener;
  for (const fs::path& refused : {folder / "report.csv" / "x", folder / "missing.csv"}) {
    auto shown = opener.reveal(refused);
    ASSERT_FALSE(shown) << refused;
    EXPECT_TRUE(shown.error().starts_with("Could not show " + refused.string() + ": ")) << shown.error();
  }
  ASSERT_TRUE(opener.reveal(folder / "report.csv"));
  ASSERT_TRUE(appears(log));
  EXPECT_EQ(read(log), fs::canonical(folder).string() + "\n");

  auto through_link = reveal_target(root.path() / "link.csv");
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->item, fs::canonical(folder / "report.csv"));
  EXPECT_EQ(through_link->folder, fs::canonical(folder));
}

}  // namespace
}  // namespace fq

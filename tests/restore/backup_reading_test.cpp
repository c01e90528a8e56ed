// What the backup list and the restore read of a backup folder, and how a
// restore that did not happen is handed to the interface: a kind its
// dictionaries word, the restore's own text kept for the details.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "restore/restore_refusal.hpp"
#include "support/journal_files.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::file_bytes;
using testing::scalar;

// A backup folder name with spaces, a percent sign, a question mark, a hash, a quote and a
// two-byte UTF-8 letter.
constexpr const char* kName = "2025-03-01 1200 50% ?#'\xC3\xBC";
// Ends in a semicolon, so several copies can be joined into one script.
constexpr const char* kTrade =
    "INSERT INTO trades (opened_at, direction, entry, stop_loss, take_profit) VALUES ('2025-03-01T12:00', 'BUY', 1, 0, 2);";

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Every entry of a folder tree with its size and a digest of its bytes.
std::map<std::string, std::pair<std::size_t, std::size_t>> tree(const fs::path& folder) {
  std::map<std::string, std::pair<std::size_t, std::size_t>> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string bytes = entry.is_regular_file() ? file_bytes(entry.path()) : "";
    found[fs::relative(entry.path(), folder).string()] = {bytes.size(), std::hash<std::string>{}(bytes)};
  }
  return found;
}

// The app with its journal opened through the SQL plugin command, plus a second direct connection,
// live, to the same file for checking what a restore wrote.
struct BackupApp {
  testing::TestApp app;
  std::unique_ptr<sql::Connection> live;
  fs::path backups() const { return app.root.path() / "home" / "Documents" / "Fern Quill Backups"; }

  void open_journal() {
    // Opens the journal through the interface's SQL command, as the app does, before live opens
    // the same file directly.
    auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
    ASSERT_TRUE(loaded) << loaded.error().dump();
    live = testing::open_file(app.data_dir() / "fernquill.db");
  }
  std::int64_t listed_trades(const std::string& name) {
    auto answer = app.call("list_backups");
    EXPECT_TRUE(answer) << answer.error().dump();
    // Finds the backup by name in the listing and returns its trade count, or -1 with a recorded
    // failure if it is absent.
    for (const auto& entry : *answer)
      if (entry["name"] == name) return entry["summary"]["trades"].get<std::int64_t>();
    ADD_FAILURE() << name << " is not listed: " << answer->dump();
    return -1;
  }
  // Calls restore_backup with the folder's path; the answer holds the restored counts or an error.
  CommandResult restore(const fs::path& folder) { return app.call("restore_backup", {{"folder", folder.string()}}); }
};

// Three trades in the database file, a fourth committed only to a "-wal" left
// beside it (the file was opened in WAL mode by something else, and its
// writer never checkpointed): the backup is the file alone.
fs::path backup_with_stray_wal(const fs::path& backups, const fs::path& staging) {
  // The first three trades are committed in rollback-journal mode, so they are in the main file.
  auto writer = testing::make_journal_file(staging / "fernquill.db", 7);
  exec(*writer, std::string(kTrade) + kTrade + kTrade);
  // WAL mode with automatic checkpoints off keeps the next commit only in the -wal file.
  exec(*writer, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
  exec(*writer, kTrade);
  // Characters a file name in SQLite's URI form must have escaped.
  const fs::path folder = backups / kName;
  // The writer stays open here, so its log still holds the fourth trade when the files are copied.
  fs::create_directories(folder);
  // Copied while the writer still holds the fourth trade in its log.
  for (const char* name : {"fernquill.db", "fernquill.db-wal"})
    fs::copy_file(staging / name, folder / name);
  // The writer still sees four trades, confirming that the copied log carries one the file alone
  // does not.
  EXPECT_EQ(scalar(*writer, "SELECT COUNT(*) FROM trades"), 4);
  return folder;
}

TEST(BackupReadingTest, ListAndRestoreReadTheSameFileAndLeaveAStrayWalAsItWas) {
  BackupApp fixture;
  fixture.open_journal();
  testing::TempDir staging;
  const fs::path backup = backup_with_stray_wal(fixture.backups(), staging.path());
  const auto before = tree(backup);
  // The copied log is not empty, so replaying it would change the count.
  ASSERT_GT(before.at("fernquill.db-wal").first, 0u);

  // The listing opens the backup read-only; the unchanged tree afterwards shows it neither
  // replayed the log nor made a -shm file.
  const std::int64_t listed = fixture.listed_trades(kName);
  EXPECT_EQ(tree(backup), before);  // no "-shm" made, the log not replayed
  auto restored = fixture.restore(backup);
  ASSERT_TRUE(restored) << restored.error().dump();
  // The restore reports the same count the list showed.
  EXPECT_EQ((*restored)["trades"].get<std::int64_t>(), listed);
  // Three, not four: both readers ignored the trade that was only in the log.
  EXPECT_EQ(listed, 3);
  // The live journal now holds exactly those three trades.
  EXPECT_EQ(scalar(*fixture.live, "SELECT COUNT(*) FROM trades"), 3);
  EXPECT_EQ(fixture.listed_trades(kName), 3);
  // The restore, too, leaves the backup folder byte for byte as it was.
  EXPECT_EQ(tree(backup), before);
}

TEST(RestoreRefusalTest, NamesTheKindAndKeepsTheRestoresTextForTheDetails) {
  // Each restore text with the kind it maps to. Database codes 275, 787, 11, 26 and 1299 map to
  // damaged, and code 13 joins the free-space message as noSpace. A cut-off "(code: 11" with no
  // text, and code 5 (locked), fall to failed.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"error returned from database: (code: 275) CHECK constraint failed: timeframe IN ('M1', 'M5')", "damaged"},
      {"error returned from database: (code: 787) FOREIGN KEY constraint failed", "damaged"},
      {"error returned from database: (code: 11) database disk image is malformed", "damaged"},
      {"error returned from database: (code: 26) file is not a database", "damaged"},
      {"error returned from database: (code: 1299) NOT NULL constraint failed: candles.open", "damaged"},
      {"Invalid screenshot path in backup.", "damaged"},
      {"Screenshot is outside the backup folder.", "damaged"},
      {"Could not update the backup (nullable levels): error returned from database: (code: 1) no such table: x", "damaged"},
      {"Could not read a backup screenshot: screenshots/2025/gone.png: No such file or directory", "screenshotUnreadable"},
      {"Could not read the backup: Permission denied", "unreadable"},
      {"There is not enough free space on the journal's disk (/d) to restore this backup.", "noSpace"},
      {"error returned from database: (code: 13) database or disk is full", "noSpace"},
      {"That backup no longer exists.", "gone"},
      {"Only backups in Documents › Fern Quill Backups can be restored.", "outside"},
      {"That backup belongs to another account on this computer.", "otherAccount"},
      {"The database is not open yet.", "notOpen"},
      {"This folder doesn't hold a Fern Quill backup.", "notABackup"},
      {"This backup was made by a newer version of Fern Quill. Update the app first.", "newer"},
      {"Could not back up the current data: error returned from database: (code: 10) disk I/O error", "safetyFailed"},
      {"Could not copy screenshots: Permission denied", "safetyFailed"},
      {"error returned from database: (code: 5) database is locked", "failed"},
      {"error returned from database: (code: 11", "failed"},
      {"Could not copy a backup screenshot: Is a directory", "failed"},
      {"the restore stopped: bad_alloc", "failed"},
  };
  for (const auto& [text, code] : cases) {
    // In every case the text is kept unchanged as the message; the JSON form writes code first,
    // then message.
    EXPECT_EQ(restore_refusal(text), (RestoreRefusal{code, text})) << text;
    EXPECT_EQ(restore_refusal_json(text).dump(), OrderedJson({{"code", code}, {"message", text}}).dump()) << text;
  }
}

// Real backups the restore refuses, through the command the interface calls.
TEST(RestoreRefusalTest, TheCommandAnswersTheKindWithTheFileOrTheDatabasesText) {
  BackupApp fixture;
  fixture.open_journal();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string code;
    std::string message;  // a part of the answer's message
  };
  // Makes a case builder: a version-7 journal with foreign keys off, so the script can write rows
  // that break links, plus the file screenshots/2025/a.png.
  auto current = [](const std::string& script) {
    return [script](const fs::path& folder) {
      auto db = testing::make_journal_file(folder / "fernquill.db", 7);
      exec(*db, "PRAGMA foreign_keys = OFF;" + script);
      write_file(folder / "screenshots" / "2025" / "a.png", "a");
    };
  };
  // Each case builds one backup that the restore must refuse, and gives the kind and a part of the
  // message it should answer.
  const std::vector<Case> cases = {
      {"missing screenshot",
       current("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2025/a.png', 't', 'H1'), ('2025/gone.png', 't', 'H1')"),
       "screenshotUnreadable", "Could not read a backup screenshot: screenshots/2025/gone.png: No such file or directory"},
      {"no screenshots folder",
       [&](const fs::path& folder) {
         // The row points at a.png, which exists until the whole screenshots folder is removed
         // below, so even that file cannot be read.
         current("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2025/a.png', 't', 'H1')")(folder);
         fs::remove_all(folder / "screenshots");
       },
       "screenshotUnreadable", "Could not read a backup screenshot: screenshots/2025/a.png: No such file or directory"},
      {"broken link between tables",
       current("INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (5, '2025/a.png', 't', 'H1');"
               "INSERT INTO trade_screenshots VALUES (99, 5, 'BEFORE')"),
       "damaged", "(code: 787) FOREIGN KEY constraint failed"},
      {"candle written while checks were off",
       current("PRAGMA ignore_check_constraints = ON; INSERT INTO candles VALUES ('XAUUSD', 'W1', 1700000000, 1, 2, 0.5, 1.5, 10)"),
       "damaged", "(code: 275) CHECK constraint failed"},
      // A page of the trades table overwritten, as a bad disk leaves it.
      {"malformed",
       [&](const fs::path& folder) {
         // root is the trades table's root page number, counted from 1, and page is the page size
         // in bytes.
         std::int64_t root = 0;
         std::int64_t page = 0;
         {
           // Scoped so that the connection closes and the file is complete on disk before its
           // bytes are read.
           auto db = testing::make_journal_file(folder / "fernquill.db", 7);
           for (int i = 0; i < 200; ++i) exec(*db, kTrade);
           root = scalar(*db, "SELECT rootpage FROM sqlite_master WHERE name = 'trades'").get<std::int64_t>();
           page = scalar(*db, "PRAGMA page_size").get<std::int64_t>();
         }
         std::string bytes = file_bytes(folder / "fernquill.db");
         // The page starts at (root - 1) * page; with 4096-byte pages and root 3, the 16 bytes
         // from offset 8192 become 0xff, overwriting the start of that page.
         bytes.replace(static_cast<std::size_t>((root - 1) * page), 16, std::string(16, '\xff'));
         // Writes the file back at the same length, changed only in those 16 bytes.
         std::ofstream(folder / "fernquill.db", std::ios::binary | std::ios::trunc) << bytes;
       },
       "damaged", "(code: 11) database disk image is malformed"},
  };
  for (const Case& c : cases) {
    const fs::path folder = fixture.backups() / c.name;
    // Built inside the backups folder, so the refusal comes from the backup's contents and not
    // from where it lies.
    c.make(folder);
    auto answer = fixture.restore(folder);
    ASSERT_FALSE(answer) << c.name;
    // A refusal comes back as a JSON object with code and message, not as a plain string.
    ASSERT_TRUE(answer.error().is_object()) << c.name << ": " << answer.error().dump();
    EXPECT_EQ(answer.error()["code"], c.code) << c.name << ": " << answer.error().dump();
    // Only a part is checked, because the database's full message may carry more text.
    EXPECT_NE(answer.error()["message"].get<std::string>().find(c.message), std::string::npos)
        << c.name << ": " << answer.error().dump();
    // No refused restore wrote anything: the live journal still has no trades after every case.
    EXPECT_EQ(scalar(*fixture.live, "SELECT COUNT(*) FROM trades"), 0) << c.name;
  }
}

}  // namespace
}  // namespace fq

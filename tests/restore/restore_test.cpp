// Restoring a backup into the open journal: the copy of every table with its
// links and counters, the screenshots, the checks of the chosen folder, the
// clean-up after a failure and what a cut-short restore leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include <csignal>
#include <fmt/format.h>
#include <sys/statvfs.h>

#include "platform/sql/pool.hpp"
#include "restore/replaced_files.hpp"
#include "restore/restore_backup.hpp"
#include "support/child_process.hpp"
#include "support/journal_files.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::file_bytes;
using testing::rows;
using testing::scalar;

// These are two distinct account labels. A backup's .account file holds one, and the journal's
// account-owner file may hold the owner's. The owner test shows which pairings a restore accepts.
constexpr const char* kA = "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa";
constexpr const char* kB = "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb";

// The parent folders are made first, so a deep path can be written in one call. Binary mode keeps
// the bytes as given.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The test app plus the two folders restores work with. data() holds the journal and its
// screenshots folder. backups() is the folder under the test home that restores take backups from.
struct RestoreApp {
  testing::TestApp app;
  fs::path data() const { return app.data_dir(); }
  fs::path backups() const { return app.root.path() / "home" / "Documents" / "Fern Quill Backups"; }

  // The journal as the interface opens it, with one trade and three
  // screenshot rows: a plain path, one with an inner "." part and one that
  // climbs out of the screenshots folder.
  std::unique_ptr<sql::Connection> open_live_journal() {
    // The plug-in's load command must run before the file is opened here, because the inserts
    // below need the tables it leaves in fernquill.db.
    auto loaded = app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
    EXPECT_TRUE(loaded) << loaded.error().dump();
    // This is a second connection straight to the file, beside the app's own. The tests read the
    // journal through it after each restore.
    auto live = testing::open_file(data() / "fernquill.db");
    // Row 2's "." part and row 4's ".." part test how paths are compared. The restore removes
    // dot.png, but leaves evil.png, which lies outside the screenshots folder.
    exec(*live,
         "INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES"
         " (1, '2026/01/old.png', '2026-01-05T10:00', 'H1'), (2, '2026/./01/dot.png', '2026-01-05T10:00', 'H1'),"
         " (4, '../evil.png', '2026-01-05T10:00', 'H1');"
         "INSERT INTO trades (id, opened_at, direction, entry, stop_loss, take_profit) VALUES"
         " (1, '2026-01-05T10:00', 'BUY', 1, 0.5, 2);"
         "INSERT INTO trade_screenshots VALUES (1, 1, 'AFTER');");
    write_file(data() / "screenshots" / "2026" / "01" / "old.png", "old");
    write_file(data() / "screenshots" / "2026" / "01" / "dot.png", "dot");
    // evil.png sits in data() itself, which is where "../evil.png" leads from the screenshots
    // folder.
    write_file(data() / "evil.png", "outside");
    return live;
  }

  // Calls restore_backup with the folder and, when given, a safety folder. A refusal that comes as
  // an object is cut down to its message text, so tests compare plain strings.
  CommandResult restore(const fs::path& folder, std::optional<fs::path> safety = std::nullopt) {
    Json args = {{"folder", folder.string()}};
    if (safety) args["safetyFolder"] = safety->string();
    auto answer = app.call("restore_backup", args);
    // The restore's own text of a refusal; its kind is checked apart.
    if (!answer && answer.error().is_object()) return std::unexpected(answer.error()["message"]);
    // The journal it made is the journal now; its id is checked apart.
    if (answer && answer->contains("journal")) {
      // The id the restore answers must be the one journal_id reports afterwards, so the journal
      // it made is the one the app now uses.
      EXPECT_EQ((*answer)["journal"], (*app.call("journal_id"))["journal"]);
      // The id is removed so the answer's dump holds only the counts the tests compare.
      answer->erase("journal");
    }
    return answer;
  }
};

// A backup made by version 5 of the schema: a trade linked to its screenshot,
// a rule check, an AI read, a candle, and counters above the highest ids.
fs::path make_version5_backup(const fs::path& backups) {
  // The folder lies directly under backups(), where restores look for backups.
  const fs::path folder = backups / "2025-03-01 1200";
  auto db = testing::make_journal_file(folder / "fernquill.db", 5);
  // Trade 9 and analysis 13 are inserted and then deleted. The counters therefore read 9 and 13,
  // while the highest ids left are 7 and 12. A counter rebuilt from MAX(id) would give the next
  // trade 8 instead of 10.
  exec(*db,
       "INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (3, '2025/03/shot.jpg', '2025-03-01T12:00', 'H4');"
       "INSERT INTO trades (id, opened_at, direction, entry, stop_loss, take_profit, outcome) VALUES"
       " (7, '2025-03-01T12:00', 'SELL', 2650, 2660, 2630, 'WIN'), (9, '2025-03-02T12:00', 'BUY', 1, 0, 2, NULL);"
       "DELETE FROM trades WHERE id = 9;"
       "INSERT INTO trade_screenshots VALUES (7, 3, 'BEFORE');"
       "INSERT INTO trade_rule_checks VALUES (7, 1, 1);"
       "INSERT INTO ai_analyses (id, screenshot_id, provider, model, bias, confidence, result_json) VALUES"
       " (12, 3, 'local', 'm', 'bullish', 'low', '{}'), (13, 3, 'local', 'm', 'bullish', 'low', '{}');"
       "DELETE FROM ai_analyses WHERE id = 13;"
       "INSERT INTO candles VALUES ('XAUUSD', 'H1', 1700000000, 1, 2, 0.5, 1.5, 10);"
       "INSERT INTO settings (key, value) VALUES ('language', 'id');");
  // This is the file that backup row 3 names, under the backup's own screenshots folder.
  write_file(folder / "screenshots" / "2025" / "03" / "shot.jpg", "jpeg bytes");
  return folder;
}

// Changes the one place of a database file that holds `from` (a damaged
// byte as a disk or a copy leaves it: the file still opens and reads).
void patch_once(const fs::path& file, const std::string& from, const std::string& to) {
  // The whole file is read and searched as raw bytes, not through SQLite.
  std::string bytes = file_bytes(file);
  const auto at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  // A second match would make the damaged record ambiguous, so exactly one match is required.
  ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << from;
  // Every caller passes `to` at the same length as `from`, so no byte moves and the page layout
  // SQLite reads stays intact.
  bytes.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The journal file as it stands once every committed write is in it.
std::string settled_bytes(sql::Connection& live, const fs::path& file) {
  // TRUNCATE moves every committed page from the write-ahead log into the main file and empties
  // the log. The file's bytes alone then show the journal, so two snapshots can be compared byte
  // for byte.
  exec(live, "PRAGMA wal_checkpoint(TRUNCATE)");
  return file_bytes(file);
}

// Collects names directly inside screenshots that start with "restored-". The error_code overloads
// make a missing or unreadable folder give an empty list instead of throwing.
std::vector<std::string> restored_folders(const fs::path& data) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(data / "screenshots", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("restored-")) found.push_back(it->path().filename().string());
  return found;
}

// True when data() directly holds an entry starting with "restore-", which covers scratch
// databases and notes of replaced files. The "restored-" folders live inside screenshots, and they
// differ from this prefix in the character after "restore" anyway.
bool has_scratch(const fs::path& data) {
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().starts_with("restore-")) return true;
  return false;
}

// Traces the whole successful path. The version 5 copy is migrated and its screenshot copied under
// a new name. The replaced rows' files are removed, and the counters, links and settings are
// carried over.
TEST(RestoreTest, AVersionFiveBackupReplacesTheLiveJournalKeepingLinksAndCounters) {
  RestoreApp fixture;
  auto live = fixture.open_live_journal();
  const fs::path backup = make_version5_backup(fixture.backups());
  const std::string backup_bytes = file_bytes(backup / "fernquill.db");

  auto answer = fixture.restore(backup);
  ASSERT_TRUE(answer) << answer.error().dump();
  // The backup has one trade (7), one screenshot (3) and one candle. Trade 9 was deleted, so it is
  // not counted.
  EXPECT_EQ(answer->dump(), R"({"trades":1,"screenshots":1,"candles":1})");

  const std::string shot = scalar(*live, "SELECT file_path FROM screenshots WHERE id = 3").get<std::string>();
  // The copied file goes into a fresh "restored-" folder with 36 hex-and-dash characters after it.
  // It is named by row id plus the original extension, so row 3's shot.jpg becomes .../3.jpg.
  EXPECT_TRUE(std::regex_match(shot, std::regex("restored-[0-9a-f-]{36}/3\\.jpg"))) << shot;
  EXPECT_EQ(file_bytes(fixture.data() / "screenshots" / shot), "jpeg bytes");
  EXPECT_EQ(rows(*live, "SELECT * FROM trade_screenshots"), Json::parse(R"([{"trade_id":7,"screenshot_id":3,"kind":"BEFORE"}])"));
  EXPECT_EQ(rows(*live, "SELECT * FROM trade_rule_checks"), Json::parse(R"([{"trade_id":7,"rule_id":1,"checked":1}])"));
  EXPECT_EQ(scalar(*live, "SELECT group_concat(id) FROM ai_analyses"), "12");
  EXPECT_EQ(scalar(*live, "SELECT value FROM settings WHERE key = 'language'"), "id");
  // The counters are the backup's 9 and 13, not the 7 and 12 that the remaining rows would give.
  EXPECT_EQ(rows(*live, "SELECT name, seq FROM sqlite_sequence WHERE name IN ('trades', 'ai_analyses') ORDER BY name"),
            Json::parse(R"([{"name":"ai_analyses","seq":13},{"name":"trades","seq":9}])"));
  // The next trade continues from the backup's counter, with the newer schema's nullable levels.
  exec(*live, "INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-02-01T09:00', 'BUY', 1)");
  // The backup's trades counter of 9, plus one, gives 10.
  EXPECT_EQ(scalar(*live, "SELECT MAX(id) FROM trades"), 10);
  // Seven ledger rows, as in a journal made at version 7, show the version 5 copy was migrated
  // before it was put in place.
  EXPECT_EQ(scalar(*live, "SELECT COUNT(*) FROM migration_ledger"), 7);

  // Both files named by the replaced journal's rows are removed, dot.png despite its "2026/./01"
  // spelling.
  EXPECT_FALSE(fs::exists(fixture.data() / "screenshots" / "2026" / "01" / "old.png"));
  EXPECT_FALSE(fs::exists(fixture.data() / "screenshots" / "2026" / "01" / "dot.png"));
  EXPECT_EQ(file_bytes(fixture.data() / "evil.png"), "outside");  // a path that climbs out is left alone
  // No scratch database or note is left in data() after a success.
  EXPECT_FALSE(has_scratch(fixture.data()));
  EXPECT_EQ(file_bytes(backup / "fernquill.db"), backup_bytes);  // the backup is only read
}

// Each case builds one bad backup and restores it into the same live journal. After each refusal,
// the journal's bytes, rows, files and folders must match the snapshot taken here. A case
// therefore also shows that earlier cases left nothing behind.
TEST(RestoreTest, AFailureAnywhereLeavesTheJournalAndItsFilesAsTheyWere) {
  RestoreApp fixture;
  auto live = fixture.open_live_journal();
  // This live candle row would be missing afterwards if a refused restore had emptied candles.
  exec(*live, "INSERT INTO candles VALUES ('EURUSD', 'D1', 1700000000, 1, 2, 0.5, 1.5, NULL)");
  const auto before = rows(*live, "SELECT id, file_path FROM screenshots ORDER BY id");
  const fs::path journal = fixture.data() / "fernquill.db";
  // The baseline bytes are taken after a checkpoint, so the log holds nothing.
  const std::string journal_bytes = settled_bytes(*live, journal);

  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string error;  // the start of the answer
  };
  // Builds a version 7 backup in `folder`, running `script` with foreign keys off so rows with
  // broken links can be stored. Each backup it makes also holds screenshots/2025/a.png.
  auto current = [](const std::string& script) {
    return [script](const fs::path& folder) {
      auto db = testing::make_journal_file(folder / "fernquill.db", 7);
      exec(*db, "PRAGMA foreign_keys = OFF;" + script);
      write_file(folder / "screenshots" / "2025" / "a.png", "a");
    };
  };
  const std::vector<Case> cases = {
      {"missing file", current("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2025/gone.png', 't', 'H1')"),
       "Could not read a backup screenshot: "},
      {"climbing path", current("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('../a.png', 't', 'H1')"),
       "Invalid screenshot path in backup."},
      {"link out of the backup",
       [&](const fs::path& folder) {
         current("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2025/link.png', 't', 'H1')")(folder);
         // The row's file is a link to the live evil.png. The restore must refuse it rather than
         // copy through it.
         fs::create_symlink(fixture.data() / "evil.png", folder / "screenshots" / "2025" / "link.png");
       },
       "Screenshot is outside the backup folder."},
      // Copied screenshots and all, then refused at the commit.
      {"broken link between tables",
       current("INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (5, '2025/a.png', 't', 'H1');"
               "INSERT INTO trade_screenshots VALUES (99, 5, 'BEFORE')"),
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      // Found only while the files are copied, beside the table copy.
      {"screenshot that is a folder",
       [&](const fs::path& folder) {
         // Rows 5 and 6 have real files and row 7's path is a folder. The refusal can therefore
         // come after other screenshots were copied, and those copies must be gone afterwards.
         current("INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES"
                 " (5, '2025/a.png', 't', 'H1'), (6, '2025/b.png', 't', 'H1'), (7, '2025/folder.png', 't', 'H1')")(folder);
         write_file(folder / "screenshots" / "2025" / "b.png", "b");
         fs::create_directories(folder / "screenshots" / "2025" / "folder.png");
       },
       "Could not copy a backup screenshot: "},
      {"newer version", current("INSERT INTO migration_ledger VALUES (8, 'later', 0, 1, x'00', 0)"),
       "This backup was made by a newer version of Fern Quill. Update the app first."},
      // Rows that break the journal's own constraints, in tables SQLite would
      // otherwise copy record by record without looking inside.
      {"candle timeframe damaged on disk",
       [&](const fs::path& folder) {
         current("INSERT INTO candles VALUES ('XAUUSD', 'H1', 1700000000, 1, 2, 0.5, 1.5, 10)")(folder);
         // In the stored record the symbol and timeframe text sit side by side. Turning H1 into W1
         // leaves a row that the candles CHECK refuses, while the file still opens.
         patch_once(folder / "fernquill.db", "XAUUSDH1", "XAUUSDW1");
       },
       "error returned from database: (code: 275) CHECK constraint failed"},
      {"screenshot timeframe damaged on disk",
       [&](const fs::path& folder) {
         current("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2025/a.png', '2025-03-01T12:00', 'H4')")(folder);
         // The same damage for a screenshot: chart_time is followed by its timeframe in the
         // record, and H4 becomes W4.
         patch_once(folder / "fernquill.db", "2025-03-01T12:00H4", "2025-03-01T12:00W4");
       },
       "error returned from database: (code: 275) CHECK constraint failed"},
      {"candle written while checks were off",
       current("PRAGMA ignore_check_constraints = ON;"
               "INSERT INTO candles VALUES ('XAUUSD', 'W1', 1700000000, 1, 2, 0.5, 1.5, 10)"),
       "error returned from database: (code: 275) CHECK constraint failed"},
      // Written under a schema without NOT NULL, then given the journal's.
      {"candle without a price",
       current("PRAGMA writable_schema = ON;"
               "UPDATE sqlite_master SET sql = replace(sql, 'open REAL NOT NULL', 'open REAL') WHERE name = 'candles';"
               "PRAGMA writable_schema = RESET;"
               "INSERT INTO candles VALUES ('XAUUSD', 'H1', 1700000000, NULL, 2, 0.5, 1.5, 10);"
               "PRAGMA writable_schema = ON;"
               "UPDATE sqlite_master SET sql = replace(sql, 'open REAL', 'open REAL NOT NULL') WHERE name = 'candles';"
               "PRAGMA writable_schema = RESET;"),
       "error returned from database: (code: 1299) NOT NULL constraint failed: candles.open"},
      // The same in a table other tables refer to.
      {"rule without a text",
       current("PRAGMA writable_schema = ON;"
               "UPDATE sqlite_master SET sql = replace(sql, 'text TEXT NOT NULL', 'text TEXT') WHERE name = 'rules';"
               "PRAGMA writable_schema = RESET;"
               "INSERT INTO rules (text, position) VALUES (NULL, 7);"
               "PRAGMA writable_schema = ON;"
               "UPDATE sqlite_master SET sql = replace(sql, 'text TEXT', 'text TEXT NOT NULL') WHERE name = 'rules';"
               "PRAGMA writable_schema = RESET;"),
       "error returned from database: (code: 1299) NOT NULL constraint failed: rules.text"},
      {"text file", [](const fs::path& folder) { write_file(folder / "fernquill.db", "not a database"); },
       "This folder doesn't hold a Fern Quill backup."},
      {"no ledger",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         // A valid SQLite file with a trades table but no migration ledger. It is refused as not a
         // backup, like the plain text file.
         exec(*testing::open_file(folder / "fernquill.db"), "CREATE TABLE trades (id INTEGER)");
       },
       "This folder doesn't hold a Fern Quill backup."},
  };
  // Each case gets its own folder under backups(), named after the case.
  for (const Case& c : cases) {
    const fs::path folder = fixture.backups() / c.name;
    c.make(folder);
    auto answer = fixture.restore(folder);
    ASSERT_FALSE(answer) << c.name;
    // Some expected texts are only prefixes, since the restore appends a system message after ":
    // ".
    EXPECT_TRUE(answer.error().get<std::string>().starts_with(c.error)) << c.name << ": " << answer.error().dump();
    EXPECT_EQ(rows(*live, "SELECT id, file_path FROM screenshots ORDER BY id"), before) << c.name;
    EXPECT_EQ(scalar(*live, "SELECT COUNT(*) FROM trade_screenshots"), 1) << c.name;
    // Compared with == so that a mismatch does not print two whole database files.
    EXPECT_TRUE(settled_bytes(*live, journal) == journal_bytes) << c.name;
    EXPECT_EQ(scalar(*live, "PRAGMA integrity_check"), "ok") << c.name;
    EXPECT_TRUE(fs::exists(fixture.data() / "screenshots" / "2026" / "01" / "old.png")) << c.name;
    // No renamed copy folder may survive a refusal.
    EXPECT_EQ(restored_folders(fixture.data()), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(has_scratch(fixture.data())) << c.name;
  }
}

// Backups that carry code of their own: triggers on the tables a restore
// writes, views named like tables, both calling functions. None of it may
// run: each backup is restored as its rows stand or refused, and no file
// outside the restored folder is touched but the replaced journal's own.
TEST(RestoreTest, NothingStoredInABackupRunsDuringTheRestore) {
  // The copy's own screenshot row is always id 3; its file holds these bytes.
  constexpr const char* kShot = "jpeg bytes";
  // Adds AFTER INSERT, UPDATE and DELETE triggers to every table the backup has, each writing a
  // 'mark' row into settings. Zero marks after the restore show that none of them fired, including
  // during the migrations of the version 5 case.
  const auto mark_everything = [](sql::Connection& db) {
    // A trigger for every kind of write on every table, each leaving a mark.
    std::vector<std::string> tables;
    for (const auto& row : rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
      tables.push_back(row["name"].get<std::string>());
    std::string script;
    // Table and trigger names are double-quoted, since the trigger names hold spaces.
    for (const auto& table : tables)
      for (const char* write : {"INSERT", "UPDATE", "DELETE"})
        script += fmt::format("CREATE TRIGGER \"mark {0} {1}\" AFTER {1} ON \"{0}\" BEGIN"
                              " INSERT OR REPLACE INTO settings (key, value) VALUES ('mark', '{0} {1}'); END;",
                              table, write);
    exec(db, script);
  };
  // version is the schema the backup is made at. arm adds the stored code once the seed rows
  // exist. restored says whether the restore must succeed.
  struct Case {
    std::string name;
    std::int64_t version;
    std::function<void(sql::Connection&)> arm;
    bool restored;  // else refused
  };
  // Wraps a SQL text into an arm that runs it on the backup.
  const auto script = [](std::string text) { return [text](sql::Connection& db) { exec(db, text); }; };
  const std::vector<Case> cases = {
      {"a trigger pointing the row at a live file", 7,
       script("CREATE TRIGGER t AFTER UPDATE OF file_path ON screenshots BEGIN"
              " UPDATE screenshots SET file_path = '2026/02/live.png' WHERE id = NEW.id; END;"),
       true},
      {"a trigger pointing the row out of the screenshots folder", 7,
       script("CREATE TRIGGER t AFTER UPDATE OF file_path ON screenshots BEGIN"
              " UPDATE screenshots SET file_path = '../../../../outside/secret.txt' WHERE id = NEW.id; END;"),
       true},
      {"a trigger calling functions", 7,
       script("CREATE TRIGGER t AFTER UPDATE ON screenshots BEGIN"
              " UPDATE screenshots SET file_path = replace(NEW.file_path, 'restored-', '../restored-') WHERE id = NEW.id;"
              " INSERT INTO settings (key, value) VALUES ('mark', sqlite_version() || hex(randomblob(4))); END;"),
       true},
      {"a trigger refusing the update", 7,
       script("CREATE TRIGGER t BEFORE UPDATE ON screenshots BEGIN SELECT RAISE(ABORT, 'kept'); END;"), true},
      // The migrations write to the copy too.
      {"triggers on every table of an older backup", 5, mark_everything, true},
      {"triggers on every table", 7, mark_everything, true},
      // Its rows name a live file; the update of its paths is swallowed.
      {"a view named like the screenshots table", 7,
       script("ALTER TABLE screenshots RENAME TO shots;"
              "CREATE VIEW screenshots AS SELECT id, '2026/02/live.png' AS file_path, chart_time, timeframe FROM shots;"
              "CREATE TRIGGER t INSTEAD OF UPDATE ON screenshots BEGIN SELECT 1; END;"),
       false},
      // No table of that name: it is emptied, as any table the backup lacks.
      {"a view named like the settings table calling functions", 7,
       script("DROP TABLE settings; CREATE VIEW settings AS SELECT 'mark' AS key, sqlite_version() AS value"), true},
  };

  // Each case gets a fresh fixture, since a successful restore replaces the journal the next case
  // would start from.
  for (const Case& c : cases) {
    RestoreApp fixture;
    auto live = fixture.open_live_journal();
    // Row 5 names live.png, and the backup also holds a file at that relative path. A trigger
    // pointing row 3 at "2026/02/live.png" would therefore make the restored journal name a live
    // file.
    exec(*live, "INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (5, '2026/02/live.png', 't', 'H1')");
    write_file(fixture.data() / "screenshots" / "2026" / "02" / "live.png", "live");
    // No row names stray.png, and every case must leave it in place.
    write_file(fixture.data() / "screenshots" / "2026" / "02" / "stray.png", "no row names it");
    // This is the file the second trigger tries to reach by climbing out of the screenshots
    // folder.
    const fs::path secret = fixture.app.root.path() / "outside" / "secret.txt";
    write_file(secret, "secret");
    const fs::path journal = fixture.data() / "fernquill.db";
    const std::string journal_bytes = settled_bytes(*live, journal);

    const fs::path backup = fixture.backups() / "hostile";
    {
      // The inner scope closes this connection before the restore reads the file.
      auto db = testing::make_journal_file(backup / "fernquill.db", c.version);
      exec(*db,
           "INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (3, '2025/03/shot.jpg', 't', 'H4');"
           "INSERT INTO trades (id, opened_at, direction, entry, stop_loss, take_profit) VALUES (7, 't', 'SELL', 2, 3, 1);"
           "INSERT INTO trade_screenshots VALUES (7, 3, 'BEFORE');");
      // The backup is armed after the seed rows, so the triggers do not fire on the inserts above.
      c.arm(*db);
    }
    write_file(backup / "screenshots" / "2025" / "03" / "shot.jpg", kShot);
    write_file(backup / "screenshots" / "2026" / "02" / "live.png", kShot);
    // This snapshot shows the restore only reads the backup file.
    const std::string backup_bytes = file_bytes(backup / "fernquill.db");

    auto answer = fixture.restore(backup);
    EXPECT_EQ(static_cast<bool>(answer), c.restored) << c.name << ": " << (answer ? *answer : answer.error()).dump();
    if (answer) {
      // Row 3 is the only screenshot, and the backup has no candles.
      EXPECT_EQ(answer->dump(), R"({"trades":1,"screenshots":1,"candles":0})") << c.name;
      // After a success the live journal holds only the copy's rows. Every path must therefore be
      // the renamed 3.jpg with the backup's bytes, whatever the triggers would have set.
      for (const auto& row : rows(*live, "SELECT id, file_path FROM screenshots")) {
        const std::string path = row["file_path"].get<std::string>();
        EXPECT_TRUE(std::regex_match(path, std::regex("restored-[0-9a-f-]{36}/3\\.jpg"))) << c.name << ": " << path;
        EXPECT_EQ(file_bytes(fixture.data() / "screenshots" / path), kShot) << c.name << ": " << path;
      }
      // Any trigger that fired would have left a mark row here.
      EXPECT_EQ(scalar(*live, "SELECT COUNT(*) FROM settings WHERE key = 'mark'"), 0) << c.name;
      EXPECT_EQ(scalar(*live, "SELECT group_concat(trade_id || ' ' || screenshot_id) FROM trade_screenshots"), "7 3")
          << c.name;
      // Replaced row 5 named live.png, so the successful restore removed it.
      EXPECT_FALSE(fs::exists(fixture.data() / "screenshots" / "2026" / "02" / "live.png")) << c.name;  // replaced
    } else {
      // The refused view case must leave the journal, its files and its folders as they were.
      EXPECT_TRUE(settled_bytes(*live, journal) == journal_bytes) << c.name;
      EXPECT_EQ(file_bytes(fixture.data() / "screenshots" / "2026" / "02" / "live.png"), "live") << c.name;
      EXPECT_TRUE(fs::exists(fixture.data() / "screenshots" / "2026" / "01" / "old.png")) << c.name;
      EXPECT_EQ(restored_folders(fixture.data()), std::vector<std::string>{}) << c.name;
    }
    EXPECT_EQ(scalar(*live, "PRAGMA integrity_check"), "ok") << c.name;
    // These checks hold for both outcomes. The stray file, the outside secret, evil.png and the
    // backup file stay untouched, and no scratch is left.
    EXPECT_EQ(file_bytes(fixture.data() / "screenshots" / "2026" / "02" / "stray.png"), "no row names it") << c.name;
    EXPECT_EQ(file_bytes(secret), "secret") << c.name;
    EXPECT_EQ(file_bytes(fixture.data() / "evil.png"), "outside") << c.name;
    EXPECT_EQ(file_bytes(backup / "fernquill.db"), backup_bytes) << c.name;
    EXPECT_FALSE(has_scratch(fixture.data())) << c.name;
  }
}

// The replaced journal's rows name files under a folder that is a link to
// another place: the restore finishes and leaves the files behind the link
// as they are, removing the other replaced files.
TEST(RestoreTest, ReplacedFilesUnderALinkedFolderAreLeftWhereTheyAre) {
  RestoreApp fixture;
  auto live = fixture.open_live_journal();
  const fs::path elsewhere = fixture.app.root.path() / "elsewhere";
  // Each of the ten files lies behind what becomes the 2024 link, and a live row names it.
  for (int i = 1; i <= 10; ++i) {
    write_file(elsewhere / "01" / fmt::format("{}.png", i), "behind the link");
    exec(*live, fmt::format("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2024/01/{}.png', 't', 'H1')", i));
  }
  // The link is made after the files, and points screenshots/2024 at the folder that holds them.
  fs::create_directory_symlink(elsewhere, fixture.data() / "screenshots" / "2024");
  const fs::path backup = make_version5_backup(fixture.backups());

  auto answer = fixture.restore(backup);
  ASSERT_TRUE(answer) << answer.error().dump();
  EXPECT_EQ(answer->dump(), R"({"trades":1,"screenshots":1,"candles":1})");
  // Every file behind the link keeps its bytes.
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(file_bytes(elsewhere / "01" / fmt::format("{}.png", i)), "behind the link") << i;
  EXPECT_TRUE(fs::is_symlink(fixture.data() / "screenshots" / "2024"));
  // old.png is still removed, so the linked files did not stop the rest of the clean-up.
  EXPECT_FALSE(fs::exists(fixture.data() / "screenshots" / "2026" / "01" / "old.png"));
  EXPECT_FALSE(has_scratch(fixture.data()));
}

// A copy lacks a table its version should have (dropped by hand): the list
// showed it with none of those rows, and that is what the journal gets.
TEST(RestoreTest, ATableTheBackupLacksIsEmptiedAndTheRestRestored) {
  RestoreApp fixture;
  auto live = fixture.open_live_journal();
  // A live candle, so that an empty candles table afterwards shows the table was cleared rather
  // than kept.
  exec(*live, "INSERT INTO candles VALUES ('EURUSD', 'D1', 1700000000, 1, 2, 0.5, 1.5, NULL)");
  const fs::path backup = fixture.backups() / "no candles";
  {
    // A current-version copy with its candles table dropped and one trade, id 3.
    auto db = testing::make_journal_file(backup / "fernquill.db", 7);
    exec(*db,
         "DROP TABLE candles;"
         "INSERT INTO trades (id, opened_at, direction, entry) VALUES (3, '2025-03-01T12:00', 'SELL', 2650)");
  }
  auto answer = fixture.restore(backup);
  ASSERT_TRUE(answer) << answer.error().dump();
  // No candles and no screenshots, matching what the copy holds.
  EXPECT_EQ(answer->dump(), R"({"trades":1,"screenshots":0,"candles":0})");
  EXPECT_EQ(scalar(*live, "SELECT COUNT(*) FROM candles"), 0);
  EXPECT_EQ(scalar(*live, "SELECT group_concat(id) FROM trades"), "3");
  EXPECT_EQ(scalar(*live, "PRAGMA integrity_check"), "ok");
}

// A restore takes only folders directly in backups() that hold a journal file and whose label
// suits the journal's owner. A path through a link counts by where the link leads.
TEST(RestoreTest, OnlyTheOwnersBackupsDirectlyInTheBackupsFolderAreRestored) {
  RestoreApp fixture;
  const fs::path good = fixture.backups() / "good";
  testing::make_journal_file(good / "fernquill.db", 7);
  // Before the journal is loaded, even a good backup is refused.
  EXPECT_EQ(fixture.restore(good).error(), "The database is not open yet.");
  fixture.open_live_journal();

  const fs::path elsewhere = fixture.app.root.path() / "elsewhere" / "backup";
  testing::make_journal_file(elsewhere / "fernquill.db", 7);
  // This link inside backups() leads out of it, so it is refused as outside.
  fs::create_symlink(elsewhere, fixture.backups() / "link-out");
  // This backup is two levels down, and only direct children are taken.
  testing::make_journal_file(fixture.backups() / "a" / "b" / "fernquill.db", 7);
  // This link to backups() itself sits in the home folder, and a backup reached through it is
  // accepted.
  fs::create_symlink(fixture.backups(), fixture.app.root.path() / "home" / "backups-link");
  write_file(fixture.backups() / "theirs" / ".account", kB);
  // A journal file in a folder whose name starts with ".in-progress-". The restore does not take
  // it as a backup.
  const fs::path in_progress = fixture.backups() / ".in-progress-cccccccc-3333-4333-8333-cccccccccccc 2026-03-07 1405";
  testing::make_journal_file(in_progress / "fernquill.db", 7);
  const fs::path mine = fixture.backups() / "mine";
  testing::make_journal_file(mine / "fernquill.db", 7);
  // mine carries kA, and theirs carries kB.
  write_file(mine / ".account", kA);

  constexpr const char* kOutside = "Only backups in Documents › Fern Quill Backups can be restored.";
  constexpr const char* kOtherAccount = "That backup belongs to another account on this computer.";
  // owner is written to the journal's account-owner file before the call; with no owner, no such
  // file exists. error is the exact refusal text, and no error means the restore must succeed.
  struct Case {
    std::string folder;
    std::optional<std::string> owner;
    std::optional<std::string> error;  // none: restored
  };
  const std::vector<Case> cases = {
      {(fixture.backups() / "gone").string(), {}, "That backup no longer exists."},
      {fixture.backups().string(), {}, kOutside},
      {(fixture.backups() / "a" / "b").string(), {}, kOutside},
      {(fixture.backups() / "link-out").string(), {}, kOutside},
      {(fixture.backups() / "theirs").string(), {}, kOtherAccount},
      {in_progress.string(), {}, "This folder doesn't hold a Fern Quill backup."},
      {good.string() + "/", {}, std::nullopt},
      // The system calls would stop at the NUL, at another folder than the one named.
      {good.string() + std::string("\0/../theirs", 11), {}, kOutside},
      {(fixture.app.root.path() / "home" / "backups-link" / "good").string(), {}, std::nullopt},
      {good.string(), kA, kOtherAccount},  // unlabelled while the journal has an owner
      {mine.string(), std::nullopt, kOtherAccount},
      {mine.string(), kA, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case starts without an owner file, so one case's owner cannot carry into the next.
    fs::remove(fixture.data() / "account-owner");
    if (c.owner) write_file(fixture.data() / "account-owner", *c.owner);
    auto answer = fixture.restore(c.folder);
    // A success becomes the string "restored", so an unexpected success shows in the failure
    // message.
    if (c.error)
      EXPECT_EQ(answer ? Json("restored") : Json(answer.error()), *c.error) << c.folder;
    else
      EXPECT_TRUE(answer) << c.folder << ": " << answer.error().dump();
  }
}

TEST(RestoreTest, TheSafetyBackupHoldsTheReplacedDataWithScreenshotsSavedAfterItsFolderWasMade) {
  RestoreApp fixture;
  auto live = fixture.open_live_journal();
  const fs::path backup = make_version5_backup(fixture.backups());
  // Returns the path of the folder made for the safety backup. A successful restore later fills
  // that folder and renames it.
  auto prepared = fixture.app.call("prepare_backup", {{"stamp", "2026-03-07 1405 before restore"}, {"linkScreenshots", true}});
  ASSERT_TRUE(prepared) << prepared.error().dump();
  const fs::path safety = prepared->get<std::string>();
  // Second names of the files the restore is to remove, not copies.
  EXPECT_EQ(fs::hard_link_count(fixture.data() / "screenshots" / "2026" / "01" / "old.png"), 2u);
  // Saved after the folder copied the screenshots.
  exec(*live, "INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (5, '2026/02/late.png', 't', 'H1')");
  // A row and a file added after the folder was prepared must still reach the safety backup.
  write_file(fixture.data() / "screenshots" / "2026" / "02" / "late.png", "late");

  // A restore that fails leaves no safety backup, whole or half-made: the
  // journal it would have saved is still there.
  const fs::path broken = fixture.backups() / "broken";
  // Not a database, so it is refused before any table is read.
  write_file(broken / "fernquill.db", "not a database");
  const fs::path damaged = fixture.backups() / "damaged";
  {
    auto db = testing::make_journal_file(damaged / "fernquill.db", 7);
    // A candle that breaks the CHECK, refused only once the copy's rows are checked.
    exec(*db, "PRAGMA ignore_check_constraints = ON; INSERT INTO candles VALUES ('XAUUSD', 'W1', 1, 1, 2, 0.5, 1.5, 10)");
  }
  // The sorted names directly in backups(), used to compare the folder before and after.
  const auto listed = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fixture.backups())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = listed();
  // Each failing restore gets a newly prepared folder. The listing matching the one taken before
  // preparing shows that this folder is gone again too.
  for (const fs::path& folder : {broken, damaged, fixture.backups() / "gone"}) {
    const fs::path unused = fixture.app.call("prepare_backup", {{"stamp", "unused"}})->get<std::string>();
    EXPECT_FALSE(fixture.restore(folder, unused)) << folder;
    EXPECT_EQ(listed(), before) << folder;
  }

  // The safety folder may be neither the backup being restored nor the journal's data folder.
  EXPECT_EQ(fixture.restore(backup, backup).error(),
            "The safety backup must go into a new folder in Documents › Fern Quill Backups.");
  EXPECT_EQ(fixture.restore(backup, fixture.data()).error(),
            "The safety backup must go into a new folder in Documents › Fern Quill Backups.");
  auto answer = fixture.restore(backup, safety);
  ASSERT_TRUE(answer) << answer.error().dump();
  // Named before the journal was replaced, and answered.
  const fs::path named = fixture.backups() / "2026-03-07 1405 before restore";
  // The safety backup ends up under the stamp given to prepare_backup, and the prepared path is
  // gone.
  EXPECT_EQ((*answer)["safetyFolder"], named.string());
  EXPECT_FALSE(fs::exists(safety));

  auto copy = testing::open_file(named / "fernquill.db");
  // Ids 1, 2 and 4 are from the start, and 5 was added after prepare_backup, so the copy holds the
  // journal as it stood at the restore.
  EXPECT_EQ(scalar(*copy, "SELECT group_concat(id) FROM (SELECT id FROM screenshots ORDER BY id)"), "1,2,4,5");
  EXPECT_EQ(scalar(*copy, "SELECT COUNT(*) FROM trades"), 1);
  EXPECT_EQ(scalar(*copy, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(file_bytes(named / "screenshots" / "2026" / "01" / "old.png"), "old");
  // Only one name is left. The restore removed the journal's name for old.png, and the safety
  // folder keeps the file.
  EXPECT_EQ(fs::hard_link_count(named / "screenshots" / "2026" / "01" / "old.png"), 1u);
  EXPECT_EQ(file_bytes(named / "screenshots" / "2026" / "02" / "late.png"), "late");
}

// Writes that succeed while a restore runs are in the safety copy or were
// made after the commit; none falls between the two.
TEST(RestoreTest, NoWriteIsLostBetweenTheSafetyCopyAndTheCommit) {
  RestoreApp fixture;
  auto live = fixture.open_live_journal();
  const fs::path backup = fixture.backups() / "big";
  {
    auto db = testing::make_journal_file(backup / "fernquill.db", 7);
    // 200000 candles make the copy take long enough for the writer thread to write while the
    // restore runs.
    exec(*db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)"
         " INSERT INTO candles SELECT 'XAUUSD', 'M5', i * 300, 1, 2, 0.5, 1.5, NULL FROM n");
  }
  // The safety folder, where the check below looks for each write made before the commit.
  const fs::path safety = fixture.app.call("prepare_backup", {{"stamp", "safety"}})->get<std::string>();

  std::atomic<bool> done{false};
  std::vector<int> written;
  // Writes until the restore returns, and at least five times. Only writes whose execute succeeded
  // are recorded; a failed write is not checked.
  std::thread writer([&] {
    auto connection = testing::open_file(fixture.data() / "fernquill.db");
    // `!done || n < 5` keeps writing while the restore runs, and ensures five attempts even if the
    // restore ends first.
    for (int n = 0; !done || n < 5; ++n) {
      const sql::Value key[] = {"w-" + std::to_string(n)};
      if (connection->execute("INSERT INTO settings (key, value) VALUES ($1, 'x')", key)) written.push_back(n);
    }
  });
  auto answer = fixture.restore(backup, safety);
  done = true;
  // Joined before `written` is read, so the vector is not read while the thread may still write
  // it.
  writer.join();
  ASSERT_TRUE(answer) << answer.error().dump();

  auto copy = testing::open_file((*answer)["safetyFolder"].get<std::string>() + "/fernquill.db");
  for (int n : written) {
    const sql::Value key[] = {"w-" + std::to_string(n)};
    // A write counts as kept if it is in the safety copy or in the live journal after the commit.
    const bool kept = scalar(*copy, "SELECT COUNT(*) FROM settings WHERE key = $1", {key[0]}) == 1 ||
                      scalar(*live, "SELECT COUNT(*) FROM settings WHERE key = $1", {key[0]}) == 1;
    EXPECT_TRUE(kept) << "write " << n << " was lost";
  }
}

// A journal and a backup as files, for a restore run in a child process.
struct RestoreFiles {
  // Members are initialised in declaration order, so root must stay first: the three paths below
  // are built from it.
  testing::TempDir root;
  fs::path data = root.path() / "data";
  fs::path backups = root.path() / "home" / "Documents" / "Fern Quill Backups";
  fs::path backup = backups / "2025-03-01 1200";

  // The live journal: one trade and a screenshot with its file.
  void make_journal() {
    // WAL mode on the live journal, with one trade and one screenshot row.
    auto live = testing::make_journal_file(data / "fernquill.db", 7);
    exec(*live,
         "PRAGMA journal_mode = WAL;"
         "INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-01-05T10:00', 'BUY', 1);"
         "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2026/01/old.png', 't', 'H1')");
    write_file(data / "screenshots" / "2026" / "01" / "old.png", "old");
  }
  // The backup: `candles` candles, and a screenshot of `shot_bytes`.
  void make_backup(int candles, std::size_t shot_bytes) {
    // A version 7 backup with two trades, one screenshot row and `candles` M5 candles 300 seconds
    // apart, generated by a recursive CTE.
    auto db = testing::make_journal_file(backup / "fernquill.db", 7);
    exec(*db, fmt::format("INSERT INTO trades (opened_at, direction, entry) VALUES ('2025-03-01T12:00', 'SELL', 2), "
                          "('2025-03-02T12:00', 'SELL', 2);"
                          "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2025/03/b.png', 't', 'H4');"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})"
                          " INSERT INTO candles SELECT 'XAUUSD', 'M5', i * 300, 1, 2, 0.5, 1.5, NULL FROM n",
                          candles));
    // A screenshot of shot_bytes bytes, so the full-disk test can size the file a copy must write.
    write_file(backup / "screenshots" / "2025" / "03" / "b.png", std::string(shot_bytes, 'b'));
  }
  // In the child: the journal's pool as the plug-in opens it.
  std::shared_ptr<sql::Pool> open_pool() const {
    // The pool is given data and the backups folder as the folders its files may lie in.
    auto pool = sql::Pool::open(sql::PoolOptions{.file = data / "fernquill.db", .file_folders = {data, backups}});
    // Thrown so that a failed open ends the child.
    if (!pool) throw std::runtime_error(pool.error());
    return *pool;
  }
  std::int64_t trades() const {
    // A fresh connection for each call, so the count reflects the file as it is on disk.
    return scalar(*testing::open_file(data / "fernquill.db"), "SELECT COUNT(*) FROM trades").get<std::int64_t>();
  }
};

// The restore changes settings of the pooled connection it copies with; the
// interface's next query may get that connection.
TEST(RestoreTest, GivesItsConnectionBackToThePoolAsItTookIt) {
  RestoreFiles files;
  files.make_journal();
  files.make_backup(500, 10);
  auto pool = files.open_pool();
  // The settings of a connection as it comes from the pool. Each acquired connection is released
  // at the end of its statement.
  const Json opened = scalar(**pool->acquire(), "PRAGMA secure_delete");
  const Json trusted = scalar(**pool->acquire(), "PRAGMA trusted_schema");
  // Called directly, without the app, and with no safety folder.
  auto restored = restore_worker(files.backup, files.data, *pool, std::nullopt);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->summary.candles, 500);
  // Connections are held so that each acquire in the loop gets one not already handed out in it.
  std::vector<sql::PooledConnection> held;
  for (int i = 0; i < 3; ++i) {
    auto connection = pool->acquire();
    ASSERT_TRUE(connection) << connection.error();
    EXPECT_EQ(scalar(**connection, "PRAGMA secure_delete"), opened) << i;
    EXPECT_EQ(scalar(**connection, "PRAGMA trusted_schema"), trusted) << i;
    // Only main is attached, so anything the restore attached was detached again.
    EXPECT_EQ(scalar(**connection, "SELECT group_concat(name) FROM pragma_database_list"), "main") << i;
    held.push_back(std::move(*connection));
  }
}

// Killed just before or just after the commit, then started again: the
// journal is whole, and the replaced journal's files are gone exactly when
// it was replaced. A file no restore noted is never touched.
TEST(RestoreCutShortTest, StartUpRemovesTheReplacedFilesOnlyOnceTheRestoreCommitted) {
  // Two cut points, before and after the commit, each paired with whether the backup's rows should
  // be in the journal afterwards.
  for (const auto& [step, committed] : {std::pair{"restore-before-commit", false}, {"restore-after-commit", true}}) {
    RestoreFiles files;
    files.make_journal();
    // Ten candles and a 3-byte shot keep the child quick.
    files.make_backup(10, 3);
    write_file(files.data / "screenshots" / "2026" / "01" / "stray.png", "no row, no restore");
    // The cut point is named in the environment, and the child is expected to be killed there. If
    // it runs to the end instead, the build has no cut points.
    const auto end = testing::run_in_child([&] {
      ::setenv("FERNQUILL_CRASH_AT", step, 1);
      auto pool = files.open_pool();
      (void)restore_worker(files.backup, files.data, *pool, std::nullopt);
    });
    // A clean exit means the restore was not cut, so the test is skipped rather than failed.
    if (!end.killed && end.code == 0) GTEST_SKIP() << "this build has no cut points";
    ASSERT_TRUE(end.killed && end.code == SIGKILL) << step << ": " << end.code;

    // The start-up clean-up, called directly here in the parent.
    remove_restore_leftovers(files.data);
    // After a commit the journal has the backup's 2 trades, otherwise its own 1.
    EXPECT_EQ(files.trades(), committed ? 2 : 1) << step;
    // old.png goes only with a commit, since only then was it replaced.
    EXPECT_EQ(fs::exists(files.data / "screenshots" / "2026" / "01" / "old.png"), !committed) << step;
    EXPECT_TRUE(fs::exists(files.data / "screenshots" / "2026" / "01" / "stray.png")) << step;
    // A commit keeps the one restored folder the new rows use. Without a commit, no restored
    // folder may remain.
    EXPECT_EQ(restored_folders(files.data).size(), committed ? 1u : 0u) << step;
    EXPECT_FALSE(has_scratch(files.data)) << step;
  }
}

// The journal's disk fills up at each step that writes to it: the restore
// says so, and the journal is as it was.
TEST(RestoreFullDiskTest, SaysThereIsNoSpaceAndChangesNothing) {
  constexpr int kCandles = 20000;
  // 300 KiB, the size of the backup's screenshot.
  constexpr std::size_t kShot = 300 << 10;
  // 64 KiB of slack for writes other than the copy being measured.
  constexpr std::size_t kSlack = 64 << 10;
  for (const char* step : {"copying the database", "copying a screenshot", "filling the journal"}) {
    RestoreFiles files;
    files.make_backup(kCandles, kShot);
    // Copying the database takes about the backup file's size in the data folder.
    const std::size_t scratch = fs::file_size(files.backup / "fernquill.db");
    const std::string expected = "There is not enough free space on the journal's disk (" + files.data.string() +
                                 ") to restore this backup.";
    // The child mounts a small disk over data, so the mount ends with it.
    const auto end = testing::run_in_child([&] {
      // An 8 MiB file system of its own for data.
      testing::mount_small_disk(files.data, 8 << 20);
      files.make_journal();
      // Leave room for the steps before this one.
      const std::string_view at = step;
      // Free space left after the filler. For the database step it is just the slack. For the
      // screenshot step it is scratch plus slack: enough for the database copy, not the 300 KiB
      // shot. For filling the journal it is scratch plus shot plus slack.
      const std::size_t room = at == "copying the database" ? kSlack
                               : at == "copying a screenshot" ? scratch + kSlack
                                                              : scratch + kShot + kSlack;
      struct statvfs disk {};
      ASSERT_EQ(::statvfs(files.data.c_str(), &disk), 0);
      // Blocks available to unprivileged writes times the fragment size gives the bytes a normal
      // write can use.
      const std::size_t free = disk.f_bavail * disk.f_frsize;
      ASSERT_GT(free, room);
      // The filler takes all free space except `room`.
      write_file(files.data / "filler", std::string(free - room, 'f'));
      {
        auto pool = files.open_pool();
        auto restored = restore_worker(files.backup, files.data, *pool, std::nullopt);
        ASSERT_FALSE(restored) << step;
        EXPECT_EQ(restored.error(), expected) << step;
      }
      EXPECT_EQ(files.trades(), 1) << step;
      EXPECT_EQ(scalar(*testing::open_file(files.data / "fernquill.db"), "PRAGMA integrity_check"), "ok") << step;
      EXPECT_FALSE(has_scratch(files.data)) << step;
      EXPECT_EQ(restored_folders(files.data), std::vector<std::string>{}) << step;
    });
    // A child that cannot mount its own file system reports kNoPrivateMounts, and the test is
    // skipped.
    if (!end.killed && end.code == testing::kNoPrivateMounts) GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_FALSE(end.killed) << step << ": signal " << end.code;
    EXPECT_EQ(end.code, 0) << step;
  }
}

TEST(RestoreLeftoversTest, RemovesScratchFilesUnusedRestoredFoldersAndNotedFilesNoRowNames) {
  testing::TempDir dir;
  const fs::path data = dir.path();
  const fs::path shots = data / "screenshots";
  // A journal row names used, and no row names unused.
  const std::string used = "restored-11111111-1111-4111-8111-111111111111";
  const std::string unused = "restored-22222222-2222-4222-8222-222222222222";
  {
    auto db = testing::make_journal_file(data / "fernquill.db", 7);
    exec(*db, "INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('" + used + "/1.png', 't', 'H1'),"
              " ('2026/01/named.png', 't', 'H1')");
  }
  const std::string scratch = "restore-33333333-3333-4333-8333-333333333333.db";
  // Only names shaped as restore-<id> count as scratch, so restore-notes.db and notes.db are kept.
  for (const std::string& name : {scratch, scratch + "-journal", std::string("restore-notes.db"), std::string("notes.db")})
    write_file(data / name, "x");
  // restored-notes lacks the restored-<id> shape and is kept. 2026 is an ordinary folder.
  for (const std::string& name : {used, unused, std::string("restored-notes"), std::string("2026")})
    write_file(shots / name / "1.png", "png");
  for (const char* name : {"named.png", "replaced.png", "stray.png"}) write_file(shots / "2026" / "01" / name, "png");
  write_file(data / "outside.png", "png");
  // The replaced journal's files as a restore noted them before committing:
  // one a row names again (in another spelling), one no row names, one that
  // climbs out of the screenshots folder.
  const fs::path note = data / "restore-44444444-4444-4444-8444-444444444444.replaced";
  ASSERT_TRUE(write_replaced_files(note, {"2026/./01/named.png", "2026/01/replaced.png", "../outside.png"}));
  // A note whose writing never finished. It is removed, while stray.png, which it names, is kept.
  const fs::path half = data / "restore-55555555-5555-4555-8555-555555555555.replaced.partial";
  write_file(half, "2026/01/stray.png");

  remove_restore_leftovers(data);
  EXPECT_FALSE(fs::exists(data / scratch));
  EXPECT_FALSE(fs::exists(data / (scratch + "-journal")));
  EXPECT_TRUE(fs::exists(data / "restore-notes.db"));
  EXPECT_TRUE(fs::exists(data / "notes.db"));
  EXPECT_TRUE(fs::exists(shots / used / "1.png"));
  // unused, which no row names, is removed, while used stays.
  EXPECT_FALSE(fs::exists(shots / unused));
  EXPECT_TRUE(fs::exists(shots / "restored-notes"));
  // The journal names named.png again, so it is kept despite the note.
  EXPECT_TRUE(fs::exists(shots / "2026" / "01" / "named.png"));
  EXPECT_FALSE(fs::exists(shots / "2026" / "01" / "replaced.png"));
  EXPECT_TRUE(fs::exists(shots / "2026" / "01" / "stray.png"));
  EXPECT_TRUE(fs::exists(data / "outside.png"));
  EXPECT_FALSE(fs::exists(note));
  EXPECT_FALSE(fs::exists(half));
}

// A note that cannot be trusted (larger than a note may be, its last path
// not ended, unreadable) deletes nothing it names: start-up removes it once,
// says so on standard error, and goes on with the rest of its clean-up; the
// next start finds nothing to read.
TEST(RestoreLeftoversTest, SetsAsideANoteItCannotReadOnce) {
  // "2026/01/noted.png" paths, each ended by a NUL, repeated until the text exceeds
  // kMaxReplacedNoteBytes.
  std::string many;  // whole paths, each ended, of a file no row names
  while (many.size() <= kMaxReplacedNoteBytes) many += std::string("2026/01/noted.png") + '\0';
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  // Each note names noted.png, which no row names, so its survival shows the note deleted nothing.
  const Case cases[] = {
      {"larger than a note may be", many, "it is larger than 16 MiB"},
      {"its last path not ended", std::string("2026/01/other.png") + '\0' + "2026/01/noted.png", "its last path is not ended"},
      {"unreadable", std::string("2026/01/noted.png") + '\0', "it could not be opened: Permission denied"},
  };
  for (const Case& c : cases) {
    // The same checks run for notes with the "erase" and "restore" prefixes.
    for (const char* kind : {"erase", "restore"}) {
      SCOPED_TRACE(fmt::format("{} note {}", kind, c.name));
      testing::TempDir dir;
      const fs::path data = dir.path();
      const fs::path shots = data / "screenshots";
      const std::string unused = "restored-22222222-2222-4222-8222-222222222222";
      testing::make_journal_file(data / "fernquill.db", 7);
      for (const char* name : {"noted.png", "other.png"}) write_file(shots / "2026" / "01" / name, "png");
      // A restored folder that no row names. Its removal shows the clean-up went on after the bad
      // note.
      write_file(shots / unused / "1.png", "png");
      const fs::path note = data / fmt::format("{}-44444444-4444-4444-8444-444444444444.replaced", kind);
      write_file(note, c.text);
      // Without read permission the note cannot be opened. A user who can read it anyway leaves
      // nothing to test, so the case is skipped.
      if (std::string_view(c.name) == "unreadable") {
        fs::permissions(note, fs::perms::none);
        if (std::ifstream(note).is_open()) continue;  // this user reads files without permission
      }

      ::testing::internal::CaptureStderr();
      remove_restore_leftovers(data);
      const std::string said = ::testing::internal::GetCapturedStderr();
      // The exact message names the note and the reason, and says that nothing it names was
      // deleted.
      EXPECT_EQ(said, fmt::format("Could not use the note of replaced screenshots {}: {}. It is removed, and no file "
                                  "it names was deleted.\n",
                                  note.string(), c.why));
      EXPECT_FALSE(fs::exists(note));
      EXPECT_TRUE(fs::exists(shots / "2026" / "01" / "noted.png"));
      EXPECT_TRUE(fs::exists(shots / "2026" / "01" / "other.png"));
      EXPECT_FALSE(fs::exists(shots / unused)) << "the rest of the clean-up stopped";

      ::testing::internal::CaptureStderr();
      // On the second start the note is gone, so nothing is said.
      remove_restore_leftovers(data);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
  }
}

}  // namespace
}  // namespace fq

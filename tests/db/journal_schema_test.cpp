// The journal file as the plug-in's load creates and upgrades it.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <span>

#include "db/migrations.hpp"
#include "platform/sql/migrator.hpp"
#include "support/sql_files.hpp"
#include "support/test_app.hpp"

namespace fq {
namespace {

using testing::exec;
using testing::file_bytes;
using testing::open_file;
using testing::rows;
using testing::scalar;

// Writes each byte as two lowercase hex digits, so {0x0a, 0xff} becomes "0aff" and a 48-byte
// digest becomes the 96-character strings pinned below.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Opens the journal through the SQL plug-in, which creates or upgrades the file; on success the
// answer is the same connection string (checked by the fresh-load test).
CommandResult load(testing::TestApp& app) {
  return app.call("plugin:sql|load", {{"db", "sqlite:fernquill.db"}});
}

// The file that load creates inside the app's data folder, so tests can open it directly with
// their own connection.
std::filesystem::path journal(const testing::TestApp& app) { return app.data_dir() / "fernquill.db"; }

// Released scripts never change: their digests are stored in every journal.
TEST(JournalMigrations, ScriptsArePinnedAndMatchTheirFiles) {
  // Each pair holds a script's file name and the hex form of its SHA-384 digest; the order must
  // match the migration versions, so entry i belongs to version i + 1.
  const std::pair<const char*, const char*> pinned[] = {
      {"0001_init.sql", "c37a9896c62cc412b5ae000993aa9f31bced089e3265078c89e459187098e9fac1526bbadb11d3f1f21dfb3aada3bc92"},
      {"0002_ai_analyses.sql", "d9daf8104077b7594da4ee7a369ff1da835c78940721a94fc3d127764059bf717880b7a3877b6491b514bf9b9b68e6bc"},
      {"0003_candles.sql", "e522d356022a0ebcc149eb05b10523437f300e6526e6a7aa7a94590e2e3e4feed3a48554423d745cd7af80a64f08d4f5"},
      {"0004_candles_m30.sql", "902c54c138ac75a911dbeb8cda486a1c86c0e077399a0f640014b0014daa09b248b42c7f43c917c1fdb1cb81db71a51c"},
      {"0005_screenshot_drawings.sql", "b474f98b7f2176e66f8c278e364af7c146aaac6d68806973cd1895239cc4e6038c45b05c7fe0b0a288bcc4d679478d03"},
      {"0006_trades_optional_sl_tp.sql", "73c6c9ca654d8a4abf945f54bd43d662ea6b19e39e15daaea52bd81f8cfc62e21a932a8fa36a44b0f8cb4050fdfbb4e0"},
      {"0007_ai_cloud_providers.sql", "6154db93fbfb8c954e5c8198452d3c250474377409cd40092cadaefd0d6229188faebcd33da628898225d43b426205a1"},
  };
  // The on-disk scripts in the source tree, compared byte for byte with the compiled-in copies.
  const auto folder = std::filesystem::path(FQ_SOURCE_DIR) / "migrations";
  const auto migrations = database_migrations();
  const char* descriptions[] = {"init", "ai_analyses", "candles", "candles_m30", "screenshot_drawings",
                                "trades_optional_sl_tp", "ai_cloud_providers"};
  // Asserted before the loop so that indexing the seven-entry arrays can never run past their end.
  ASSERT_EQ(migrations.size(), 7u);
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    SCOPED_TRACE(pinned[i].first);
    EXPECT_EQ(migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(migrations[i].description, descriptions[i]);
    // The digest is taken over the compiled script text, the same bytes the ledger's checksum
    // column stores.
    EXPECT_EQ(hex(sql::sha384(migrations[i].sql)), pinned[i].second);
    EXPECT_EQ(migrations[i].sql, file_bytes(folder / pinned[i].first)) << "rebuild: the compiled script is stale";
    // A carriage return would change the digest, so scripts checked out with Windows line endings
    // would no longer match the pinned values.
    EXPECT_EQ(migrations[i].sql.find('\r'), std::string::npos);
  }
}

TEST(JournalMigrations, FreshLoadCreatesTheWholeJournal) {
  testing::TestApp app;
  auto loaded = load(app);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, "sqlite:fernquill.db");
  EXPECT_TRUE(std::filesystem::exists(journal(app)));

  auto db = open_file(journal(app));
  // WAL mode is stored in the file, so a separate connection still reports it after load.
  EXPECT_EQ(scalar(*db, "PRAGMA journal_mode"), "wal");
  // Lists user tables only: SQLite's internal tables and the migration ledger are filtered out, so
  // the comparison covers exactly the tables the scripts create.
  EXPECT_EQ(rows(*db, fmt::format("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                  "AND name <> '{}' ORDER BY name",
                                  sql::kMigrationLedgerTable)),
            Json::parse(R"j([{"name":"ai_analyses"},{"name":"candle_imports"},{"name":"candles"},{"name":"rules"},
              {"name":"screenshot_drawings"},{"name":"screenshot_tags"},{"name":"screenshots"},{"name":"settings"},
              {"name":"setups"},{"name":"tags"},{"name":"trade_rule_checks"},{"name":"trade_screenshots"},{"name":"trades"}])j"));
  // Indexes that SQLite creates for PRIMARY KEY and UNIQUE constraints have a NULL sql column, so
  // only explicitly created indexes are listed.
  EXPECT_EQ(rows(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            Json::parse(R"j([{"name":"idx_ai_analyses_screenshot"},{"name":"idx_candle_imports_pair"},
              {"name":"idx_screenshots_chart_time"},{"name":"idx_trades_opened_at"}])j"));
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger')"), 0);

  // length(checksum) gives a byte count and execution_time >= 0 evaluates to 1 or 0, so each row
  // can be compared with plain numbers.
  auto ledger = rows(*db, fmt::format("SELECT version, description, success, length(checksum) AS bytes, "
                                      "execution_time >= 0 AS timed FROM {} ORDER BY version",
                                      sql::kMigrationLedgerTable));
  // Asserted before the loop because ledger[i] is indexed up to 6.
  ASSERT_EQ(ledger.size(), 7u);
  const auto migrations = database_migrations();
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(ledger[i]["version"], i + 1);
    EXPECT_EQ(ledger[i]["description"], migrations[i].description);
    EXPECT_EQ(ledger[i]["success"], 1);
    // 48 bytes is the size of a SHA-384 digest, the same hash pinned in the first test.
    EXPECT_EQ(ledger[i]["bytes"], 48);
    EXPECT_EQ(ledger[i]["timed"], 1);
  }

  // The seeded rules: the first five are required and the sixth is optional, each with a position
  // equal to its id.
  EXPECT_EQ(rows(*db, "SELECT id, text, required, position, archived FROM rules ORDER BY id"), Json::parse(R"j([
    {"id":1,"text":"H4 & H1 trends are aligned","required":1,"position":1,"archived":0},
    {"id":2,"text":"Entry is at a marked S/R zone","required":1,"position":2,"archived":0},
    {"id":3,"text":"Risk ≤ 1% and RR at least 1:2","required":1,"position":3,"archived":0},
    {"id":4,"text":"No high-impact news in the next 30 min","required":1,"position":4,"archived":0},
    {"id":5,"text":"Calm mindset (no revenge trading / FOMO)","required":1,"position":5,"archived":0},
    {"id":6,"text":"Trade only during London or New York session","required":0,"position":6,"archived":0}])j"));
  EXPECT_EQ(rows(*db, "SELECT id, name, archived FROM setups ORDER BY id"), Json::parse(R"j([
    {"id":1,"name":"Breakout Retest","archived":0},{"id":2,"name":"Pullback EMA","archived":0},
    {"id":3,"name":"S/R Bounce","archived":0},{"id":4,"name":"Liquidity Sweep","archived":0}])j"));
  EXPECT_EQ(rows(*db, "SELECT key, value FROM settings ORDER BY key"), Json::parse(R"j([
    {"key":"active_sessions","value":"[\"LONDON\",\"NEW_YORK\"]"},{"key":"ai_base_url","value":""},
    {"key":"ai_model","value":""},{"key":"ai_provider","value":"none"},{"key":"broker_timezone","value":"us-dst"},
    {"key":"default_timeframe","value":"H1"},{"key":"lock_logging","value":"1"},{"key":"max_losses_per_day","value":"2"},
    {"key":"max_trades_per_day","value":"3"},{"key":"min_rr","value":"2"},{"key":"symbol","value":"XAUUSD"},
    {"key":"theme","value":"system"}])j"));

  // A second load leaves a current journal as it is.
  ASSERT_TRUE(load(app));
  // The connection opened before the second load still sees exactly seven ledger rows, so no
  // migration ran again.
  EXPECT_EQ(scalar(*db, fmt::format("SELECT count(*) FROM {}", sql::kMigrationLedgerTable)), 7);
}

TEST(JournalMigrations, SchemaRulesHold) {
  testing::TestApp app;
  ASSERT_TRUE(load(app));
  auto db = open_file(journal(app));
  // SQLite enforces foreign keys per connection and leaves them off by default; without this line,
  // the cascades checked below would not run.
  exec(*db, "PRAGMA foreign_keys = ON");
  // A statement counts as refused when execute_script returns no value, meaning a constraint or
  // check rejected it.
  auto refused = [&](const std::string& statement) { return !db->execute_script(statement).has_value(); };
  // Screenshots do not accept the M30 timeframe, while the next line shows candles do accept it.
  EXPECT_TRUE(refused("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('a', 't', 'M30')"));
  EXPECT_FALSE(refused("INSERT INTO candles VALUES ('XAUUSD', 'M30', 1, 1, 1, 1, 1, NULL)"));
  // Tag names are unique regardless of case, so the second row in the same insert fails.
  EXPECT_TRUE(refused("INSERT INTO tags (name) VALUES ('Trend'), ('TREND')"));
  // This name collides, ignoring case, with the seeded setup "Breakout Retest"'s neighbour
  // "Pullback EMA".
  EXPECT_TRUE(refused("INSERT INTO setups (name) VALUES ('pullback ema')"));

  // Builds one screenshot linked to every dependent table, so deleting it below can show each
  // cascade.
  exec(*db, R"j(
    INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (1, 'a.png', '2026-01-05T10:00', 'H1');
    INSERT INTO tags (id, name) VALUES (1, 'uptrend');
    INSERT INTO screenshot_tags VALUES (1, 1);
    INSERT INTO trades (id, opened_at, direction, entry, setup_id) VALUES (1, '2026-01-05T10:05', 'BUY', 2000, 2);
    INSERT INTO trade_screenshots VALUES (1, 1, 'BEFORE');
    INSERT INTO trade_rule_checks VALUES (1, 6, 1);
    INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) VALUES (1, 'gemini', 'm', 'bullish', 'low', '{}');
    INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES (1, '{}');
  )j");
  // A provider value outside the allowed set is refused even though every other column is valid.
  EXPECT_TRUE(refused("INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) VALUES (1, 'ollama', 'm', 'bullish', 'low', '{}')"));
  // The bias column accepts only its listed values, so "up" is rejected.
  EXPECT_TRUE(refused("INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) VALUES (1, 'local', 'm', 'up', 'low', '{}')"));
  // Confidence is likewise limited to its listed levels.
  EXPECT_TRUE(refused("INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) VALUES (1, 'local', 'm', 'bullish', 'sure', '{}')"));

  // Setup 2 and rule 6 are both referenced by trade 1, but their deletes are handled in different
  // ways.
  exec(*db, "DELETE FROM setups WHERE id = 2; DELETE FROM rules WHERE id = 6");
  // Deleting a setup sets trades.setup_id to NULL instead of deleting the trade.
  EXPECT_EQ(scalar(*db, "SELECT setup_id FROM trades WHERE id = 1"), nullptr);
  // Deleting a rule removes that rule's check rows.
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM trade_rule_checks"), 0);
  // The screenshot's four dependent tables must all cascade.
  exec(*db, "DELETE FROM screenshots WHERE id = 1");
  for (const char* table : {"screenshot_tags", "trade_screenshots", "ai_analyses", "screenshot_drawings"})
    EXPECT_EQ(scalar(*db, fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
}

// Builds a journal at `version` through the same runner.
void build_journal(const std::filesystem::path& file, std::size_t version) {
  // Builds the journal with the same runner load uses, so the ledger rows look exactly as an older
  // release would have left them.
  auto db = open_file(file);
  auto migrations = database_migrations();
  // Runs only the first `version` scripts; for example, 5 applies 0001 through 0005. The value
  // must not exceed the number of migrations.
  auto done = sql::run_migrations(*db, std::span(migrations).first(version));
  ASSERT_TRUE(done) << done.error();
}

TEST(JournalMigrations, VersionFiveJournalUpgradesKeepingIdsAndLinks) {
  testing::TestApp app;
  // Load has not run yet, so the data folder has to exist before the journal file can be created
  // in it.
  std::filesystem::create_directories(app.data_dir());
  build_journal(journal(app), 5);
  {
    auto db = open_file(journal(app));
    // Ids are deliberately non-consecutive (screenshots 3 and 7, trades 4 and 9), so a rebuild
    // that renumbered rows would break the links checked below.
    exec(*db, R"j(
      INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (3, 'a.png', '2026-01-05T10:00', 'H1'), (7, 'b.png', '2026-01-06T10:00', 'H4');
      INSERT INTO trades (id, opened_at, direction, entry, stop_loss, take_profit, outcome) VALUES
        (4, '2026-01-05T10:05', 'BUY', 2000, 1990, 2020, 'WIN'), (9, '2026-01-06T10:05', 'SELL', 2010, 2020, 1990, NULL);
      INSERT INTO trade_screenshots VALUES (4, 3, 'BEFORE'), (4, 7, 'AFTER'), (9, 7, 'BEFORE');
      INSERT INTO trade_rule_checks VALUES (4, 1, 1), (4, 2, 0), (9, 6, 1);
      INSERT INTO ai_analyses (id, screenshot_id, provider, model, bias, confidence, result_json) VALUES
        (1, 3, 'local', 'm', 'bullish', 'low', '{}'), (2, 7, 'openai', 'm', 'bearish', 'high', '{}'), (5, 7, 'anthropic', 'm', 'sideways', 'medium', '{}');
      DELETE FROM ai_analyses WHERE id = 5;
    )j");
  }
  auto loaded = load(app);
  ASSERT_TRUE(loaded) << loaded.error();
  auto db = open_file(journal(app));
  // Only migrations 6 and 7 ran during this load, bringing the highest successful version to 7.
  EXPECT_EQ(scalar(*db, fmt::format("SELECT max(version) FROM {} WHERE success = 1", sql::kMigrationLedgerTable)), 7);
  EXPECT_EQ(rows(*db, "SELECT id, outcome FROM trades ORDER BY id"),
            Json::parse(R"j([{"id":4,"outcome":"WIN"},{"id":9,"outcome":null}])j"));
  EXPECT_EQ(rows(*db, "SELECT trade_id, screenshot_id, kind FROM trade_screenshots ORDER BY 1, 2"),
            Json::parse(R"j([{"trade_id":4,"screenshot_id":3,"kind":"BEFORE"},{"trade_id":4,"screenshot_id":7,"kind":"AFTER"},
                            {"trade_id":9,"screenshot_id":7,"kind":"BEFORE"}])j"));
  EXPECT_EQ(rows(*db, "SELECT trade_id, rule_id, checked FROM trade_rule_checks ORDER BY 1, 2"),
            Json::parse(R"j([{"trade_id":4,"rule_id":1,"checked":1},{"trade_id":4,"rule_id":2,"checked":0},
                            {"trade_id":9,"rule_id":6,"checked":1}])j"));
  EXPECT_EQ(rows(*db, "SELECT id FROM ai_analyses ORDER BY id"), Json::parse(R"j([{"id":1},{"id":2}])j"));
  exec(*db, "PRAGMA foreign_keys = ON; INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-01-07T09:00', 'BUY', 1)");
  // Trades held ids 4 and 9, so the next AUTOINCREMENT id is 10.
  EXPECT_EQ(scalar(*db, "SELECT max(id) FROM trades"), 10);
  exec(*db, "INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) VALUES (3, 'chatgpt', 'm', 'bullish', 'low', '{}')");
  // The surviving ids are 1 and 2, but the sequence remembered 5, so the new row gets 6 rather
  // than 3; the rebuild must carry sqlite_sequence across.
  EXPECT_EQ(scalar(*db, "SELECT max(id) FROM ai_analyses"), 6) << "an id above every id ever used";
  // Deleting a trade still cascades after the rebuild.
  exec(*db, "DELETE FROM trades WHERE id = 4");
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM trade_screenshots WHERE trade_id = 4"), 0);
}

TEST(JournalMigrations, EmptiedAiReadsKeepTheirHighWaterMark) {
  testing::TestApp app;
  std::filesystem::create_directories(app.data_dir());
  // Version 6 is built here, so only migration 7 runs during load.
  build_journal(journal(app), 6);
  {
    auto db = open_file(journal(app));
    exec(*db, R"j(INSERT INTO screenshots (id, file_path, chart_time, timeframe) VALUES (1, 'a.png', 't', 'H1');
      INSERT INTO ai_analyses (id, screenshot_id, provider, model, bias, confidence, result_json) VALUES (8, 1, 'local', 'm', 'bullish', 'low', '{}');
      DELETE FROM ai_analyses;)j");
  }
  ASSERT_TRUE(load(app));
  auto db = open_file(journal(app));
  EXPECT_EQ(scalar(*db, "SELECT seq FROM sqlite_sequence WHERE name = 'ai_analyses'"), 8);
}

TEST(JournalMigrations, MigrationThreeKeepsAnExistingBrokerZone) {
  testing::TestApp app;
  std::filesystem::create_directories(app.data_dir());
  // Stops before migration 3 so that a broker zone can already exist when that script runs.
  build_journal(journal(app), 2);
  exec(*open_file(journal(app)), "INSERT INTO settings VALUES ('broker_timezone', 'utc+2')");
  ASSERT_TRUE(load(app));
  // A fresh load seeds "us-dst" (see the fresh-load test), so getting the earlier value back shows
  // that migration 3 did not overwrite it.
  EXPECT_EQ(scalar(*open_file(journal(app)), "SELECT value FROM settings WHERE key = 'broker_timezone'"), "utc+2");
}

// One tampering case: name becomes the test-name suffix, tamper is a format string whose {}
// receives the ledger table name, and error is the exact text load must return.
struct Refusal {
  const char* name;
  const char* tamper;
  const char* error;
};

class JournalRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(JournalRefusal, LeavesTheFileUnchanged) {
  testing::TestApp app;
  ASSERT_TRUE(load(app));
  // Closes the plug-in's connection so the tampered file is read fresh by the next load.
  ASSERT_TRUE(app.call("plugin:sql|close", {{"db", "sqlite:fernquill.db"}}));
  // fmt::runtime is needed because the format string comes from the parameter, not from a
  // compile-time literal.
  exec(*open_file(journal(app)), fmt::format(fmt::runtime(GetParam().tamper), sql::kMigrationLedgerTable));
  // The raw file bytes taken before the refused load, used to show that nothing at all was
  // written, not even a checkpoint.
  const auto before = file_bytes(journal(app));

  auto loaded = load(app);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), GetParam().error);
  EXPECT_EQ(file_bytes(journal(app)), before);
  // Nothing reaches the journal afterwards.
  auto batch = app.call("db_transaction", {{"statements", Json::array()}});
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), "The database is not open yet.");
}

INSTANTIATE_TEST_SUITE_P(
    Ledger, JournalRefusal,
    ::testing::Values(
        Refusal{"newer", "INSERT INTO {} VALUES (8, 'future', CURRENT_TIMESTAMP, TRUE, x'00', 1)",
                "migration 8 was previously applied but is missing in the resolved migrations"},
        Refusal{"modified", "UPDATE {} SET checksum = x'00' WHERE version = 3",
                "migration 3 was previously applied but has been modified"},
        Refusal{"partial", "UPDATE {} SET success = FALSE WHERE version = 7",
                "migration 7 is partially applied; fix and remove row from `migration_ledger` table"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fq

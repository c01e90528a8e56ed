// The journal's heavy SQL roads through the shared request handler (request
// JSON text in, answer text out, as both hosts run them), each beside plain C
// on libsqlite3 with the same schema, rows and commit pattern, in one run:
//   (a) db_transaction: single-row inserts in batches;
//   (b) the candle import shape: 400-row upserts (3,200 "$N" values), each
//       its own execute and commit;
//   (c) a select of every row of (a) answered as JSON, beside a bare step loop.
// Write roads alternate C and Fern Quill statement by statement, so a busy
// disk weighs on both alike.
//
// Usage: fq_bench_sql [--small] [--rows-a N] [--batch N] [--rows-b N] [--select-runs N]
//        (--small: 20,000 rows each, one select run: seconds, for CI)
//        fq_bench_sql --import-floor N   (C floor of the import shape alone,
//                                         for bench/page_import.mjs)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "bench_journal.hpp"
#include "db/register.hpp"
#include "lib/app_context.hpp"
#include "platform/allocator.hpp"
#include "platform/app.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/request_handler.hpp"
#include "sql_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every request names this database, for load, execute and select alike.
constexpr std::string_view kDb = "sqlite:fernquill.db";
// The same single-row statement serves (a)'s JSON statements and the C side's prepared insert. ON
// CONFLICT DO NOTHING makes an already present row a no-op.
constexpr const char* kInsert =
    "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING";
// Reads back exactly the rows (a) wrote, which use symbol XAUUSD and timeframe M5.
constexpr const char* kSelect =
    "SELECT ts, open, high, low, close, tick_volume FROM candles WHERE symbol = $1 AND timeframe = $2 "
    "ORDER BY ts";
// 400 rows of 8 values gives 3,200 placeholders per import statement.
constexpr long kRowsPerUpsert = 400;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory now and its peak since the last reset, in MiB.
double status_mib(const char* field) {
  // Finds the line that starts with the field name. For example, "VmRSS:   123456 kB" gives 123456
  // / 1024 ≈ 120.6 MiB, since stod skips the leading spaces and stops at " kB". A missing field
  // yields 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string_view(field).size())) / 1024.0;
  return 0;
}
double rss_mib() { return status_mib("VmRSS:"); }
double peak_mib() { return status_mib("VmHWM:"); }
// Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM) to the current size, so
// each later peak_mib covers only what ran since.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string load_text() {
  double load[3] = {0, 0, 0};
  // getloadavg answers -1 when the averages cannot be read.
  if (getloadavg(load, 3) < 0) return "unknown";
  return fmt::format("{:.1f} {:.1f} {:.1f}", load[0], load[1], load[2]);
}

// The import's statement: eight placeholders per row, as the page writes it.
std::string upsert_sql(long rows) {
  std::string sql = "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ";
  for (long row = 0; row < rows; ++row) {
    if (row > 0) sql += ", ";
    sql += '(';
    // Placeholders keep counting across rows: row r, slot k is $(8r+k). Row 0 uses $1..$8, row 1
    // uses $9..$16, and with 400 rows the last is $3200.
    for (long k = 1; k <= 8; ++k) fmt::format_to(std::back_inserter(sql), "{}${}", k > 1 ? ", " : "", row * 8 + k);
    sql += ')';
  }
  // A conflict on (symbol, timeframe, ts) overwrites prices and volume, so importing a range again
  // updates its rows instead of skipping them.
  sql +=
      " ON CONFLICT (symbol, timeframe, ts) DO UPDATE SET open = excluded.open, high = excluded.high, "
      "low = excluded.low, close = excluded.close, tick_volume = excluded.tick_volume";
  return sql;
}

// One candle's eight values as the page's JSON writes them.
void append_candle_values(std::string& out, std::string_view symbol, long i) {
  // Both sides take their values from bench_candle_at, so they write identical rows. Symbol and
  // "M5" are quoted JSON strings and the numbers are bare, e.g. i = 0 gives ts 1600000000 and open
  // 2000.
  const bench_candle c = bench_candle_at(i);
  fmt::format_to(std::back_inserter(out), "\"{}\",\"M5\",{},{},{},{},{},{}", symbol, c.ts, c.open, c.high, c.low,
                 c.close, c.tick_volume);
}

// Builds the db_transaction body: one statement object per row, each carrying kInsert and that
// row's eight values, for rows first to first+count-1. kInsert contains no quotes or backslashes,
// so it is embedded as JSON text unchanged.
std::string batch_request(long first, long count) {
  std::string out = "{\"statements\":[";
  for (long i = first; i < first + count; ++i) {
    if (i > first) out += ',';
    fmt::format_to(std::back_inserter(out), "{{\"sql\":\"{}\",\"values\":[", kInsert);
    append_candle_values(out, "XAUUSD", i);
    out += "]}";
  }
  out += "]}";
  return out;
}

std::string upsert_request(const std::string& sql, long first, long rows) {
  // The upsert text likewise has no JSON special characters. Its values form one flat array, row
  // after row, in the order of the $N numbering.
  std::string out = fmt::format("{{\"db\":\"{}\",\"query\":\"{}\",\"values\":[", kDb, sql);
  for (long i = first; i < first + rows; ++i) {
    if (i > first) out += ',';
    append_candle_values(out, "EURUSD", i);
  }
  out += "]}";
  return out;
}

struct Bench {
  std::filesystem::path root;
  std::unique_ptr<fq::App> app;
  std::unique_ptr<fq::RequestHandler> handler;
  std::string journal;  // the journal opened at the start, named by every call

  // Turns the handler's callback into a blocking call: the callback fulfils the promise and
  // future.get waits for it. This is why the lambda can capture this frame by reference.
  fq::WebResponse call(std::string_view command, std::string body) {
    std::promise<fq::WebResponse> answered;
    auto future = answered.get_future();
    std::map<std::string, std::string> headers{{"content-type", "application/json"}};
    // The journal header is sent only once start has learned the id, so the load and journal_id
    // calls go without it.
    if (!journal.empty()) headers.emplace(fq::bench::kJournalHeader, journal);
    handler->command(command, fq::WebRequest{"POST", std::move(headers), std::move(body)},
                     [&](fq::WebResponse response) { answered.set_value(std::move(response)); });
    return future.get();
  }

  // Any answer other than 200 ends the run, printing the command and at most the first 300
  // characters of the body.
  fq::WebResponse must(std::string_view command, std::string body) {
    auto response = call(command, std::move(body));
    if (response.status != 200) {
      std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(command.size()), command.data(),
                   response.body.substr(0, 300).c_str());
      std::exit(1);
    }
    return response;
  }

  // A database file with the journal's schema for the C side.
  floor_db* floor_copy() {
    const auto file = root / "data" / "floor.db";
    // VACUUM INTO writes a copy of the journal's database, schema included, to floor.db, so the C
    // side starts from the same tables.
    must("plugin:sql|execute", fmt::format("{{\"db\":\"{}\",\"query\":\"VACUUM INTO $1\",\"values\":[\"{}\"]}}", kDb,
                                           file.string()));
    floor_db* floor = floor_open(file.c_str());
    if (floor == nullptr) std::exit(1);
    return floor;
  }
};

// Builds a minimal application rooted in a fresh temporary folder: empty embedded assets, paths
// fixed to that folder, and only the database plugin and commands registered. The assets and
// context are function statics, so they are made once even if start runs again.
std::unique_ptr<Bench> start() {
  auto bench = std::make_unique<Bench>();
  bench->root = std::filesystem::temp_directory_path() / fmt::format("fq-bench-sql-{}", std::random_device{}());
  std::filesystem::create_directories(bench->root);
  static const fq::EmbeddedAssets no_assets({}, {});
  static const fq::AppContext context = fq::make_app_context(no_assets);
  fq::AppBuilder builder;
  builder.paths(std::make_unique<fq::FixedPathResolver>(bench->root));
  fq::register_db_plugin(builder);
  builder.invoke_handler(fq::register_db_commands);
  bench->app = builder.build(context);
  bench->handler = std::make_unique<fq::RequestHandler>(bench->app->services(), bench->app->dispatcher(), "");
  // The database is loaded before journal_id is asked for. The id taken from that answer then
  // accompanies every later call.
  bench->must("plugin:sql|load", fmt::format("{{\"db\":\"{}\"}}", kDb));
  bench->journal = fq::bench::journal_id_of(fq::OrderedJson::parse(bench->must("journal_id", "{}").body));
  return bench;
}

// The handler, built from the app's services and dispatcher, is released before the app, and the
// folder is removed last.
void finish(std::unique_ptr<Bench> bench) {
  const auto root = bench->root;
  bench->handler.reset();
  bench->app.reset();
  std::filesystem::remove_all(root);
}

struct Pair {
  double fq = 0;
  double floor = 0;
  // Above 1 means Fern Quill was slower, e.g. 3.0 s against 2.0 s gives 1.50.
  double ratio() const { return fq / floor; }
};

void print_check(const char* label, double value, double target) {
  // Marks the line ok or MISS only. The checks do not change the exit status.
  std::printf("%s %s: %.2f (target <= %.2f)\n", value <= target ? "ok  " : "MISS", label, value, target);
}

// Times the C side of road (b) alone and prints the result as key=value. The application is still
// started, because the floor database is produced through it by VACUUM INTO.
int import_floor_only(long rows) {
  auto bench = start();
  floor_db* floor = bench->floor_copy();
  const std::string sql = upsert_sql(kRowsPerUpsert);
  const auto started = Clock::now();
  for (long first = 0; first < rows; first += kRowsPerUpsert) {
    const long count = std::min(kRowsPerUpsert, rows - first);
    // The prepared 400-row text is reused. Only a shorter last chunk gets its own statement, e.g.
    // 1,000 rows ends with a 200-row one.
    const std::string text = count == kRowsPerUpsert ? sql : upsert_sql(count);
    if (floor_upsert(floor, text.c_str(), "EURUSD", first, count) != 0) return 1;
  }
  std::printf("import_floor_seconds=%.4f\n", seconds_since(started));
  floor_close(floor);
  finish(std::move(bench));
  return 0;
}

bool flag(int argc, char** argv, std::string_view name) {
  // Only an exact match of a whole argument counts.
  for (int i = 1; i < argc; ++i)
    if (argv[i] == name) return true;
  return false;
}

long option(int argc, char** argv, std::string_view name, long fallback) {
  // Reads the argument after the name. A name given as the last argument falls back, and
  // non-numeric text makes stol throw.
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::stol(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  fq::keep_freed_memory_for_reuse();  // as the program's entry does
  // A positive --import-floor replaces the whole run with the C-only import timing.
  if (const long rows = option(argc, argv, "--import-floor", 0); rows > 0) return import_floor_only(rows);
  const bool small = flag(argc, argv, "--small");
  const long rows_a = option(argc, argv, "--rows-a", small ? 20'000 : 1'000'000);
  const long per_batch = option(argc, argv, "--batch", 5'000);
  const long rows_b = option(argc, argv, "--rows-b", small ? 20'000 : 1'500'000);
  const long runs = option(argc, argv, "--select-runs", small ? 1 : 3);
  const std::string load_before = load_text();

  auto bench = start();
  floor_db* floor = bench->floor_copy();

  // (a) db_transaction batches of single-row inserts.
  Pair a;
  reset_peak();
  // turn counts batches: even turns run Fern Quill first and odd turns run C first, so neither
  // side always follows the other.
  for (long first = 0, turn = 0; first < rows_a; first += per_batch, ++turn) {
    const long count = std::min(per_batch, rows_a - first);
    std::string request = batch_request(first, count);
    auto run_fq = [&] {
      const auto started = Clock::now();
      bench->must("db_transaction", std::move(request));
      a.fq += seconds_since(started);
    };
    auto run_floor = [&] {
      const auto started = Clock::now();
      if (floor_insert_batch(floor, kInsert, "XAUUSD", first, count) != 0) std::exit(1);
      a.floor += seconds_since(started);
    };
    // The comma operator runs the left call fully before the right one.
    if (turn % 2 == 0) run_fq(), run_floor();
    else run_floor(), run_fq();
  }
  // The peak covers both sides of (a) together, since a single reset_peak precedes the loop.
  const double a_peak = peak_mib();

  // (b) the import shape: one execute, one commit per 400-row upsert.
  Pair b;
  const std::string sql = upsert_sql(kRowsPerUpsert);
  reset_peak();
  for (long first = 0, turn = 0; first < rows_b; first += kRowsPerUpsert, ++turn) {
    const long count = std::min(kRowsPerUpsert, rows_b - first);
    // Both sides run exactly the same statement text for each chunk.
    const std::string text = count == kRowsPerUpsert ? sql : upsert_sql(count);
    std::string request = upsert_request(text, first, count);
    auto run_fq = [&] {
      const auto started = Clock::now();
      bench->must("plugin:sql|execute", std::move(request));
      b.fq += seconds_since(started);
    };
    auto run_floor = [&] {
      const auto started = Clock::now();
      if (floor_upsert(floor, text.c_str(), "EURUSD", first, count) != 0) std::exit(1);
      b.floor += seconds_since(started);
    };
    if (turn % 2 == 0) run_fq(), run_floor();
    else run_floor(), run_fq();
  }
  const double b_peak = peak_mib();

  // (c) the select of (a)'s rows: warmed once each, then the best of `runs`
  // alternating runs; peak memory of the last run of each side.
  const std::string select_request =
      fmt::format("{{\"db\":\"{}\",\"query\":\"{}\",\"values\":[\"XAUUSD\",\"M5\"]}}", kDb, kSelect);
  // Each side runs the select once untimed, so both start warm, and those answers are discarded.
  double checksum = 0;
  (void)floor_select(floor, kSelect, "XAUUSD", &checksum);
  (void)bench->must("plugin:sql|select", select_request);
  // Starting at 1e9 seconds means the first timed run always becomes the minimum.
  Pair c{1e9, 1e9};
  long floor_rows = 0, fq_rows = 0;
  double floor_peak = 0, fq_peak = 0, fq_rss = 0, answer_mib = 0;
  for (long run = 0; run < runs; ++run) {
    reset_peak();
    const double floor_rss = rss_mib();
    auto started = Clock::now();
    floor_rows = floor_select(floor, kSelect, "XAUUSD", &checksum);
    c.floor = std::min(c.floor, seconds_since(started));
    // The C side's figure is growth: the peak minus the resident size read just before its run.
    floor_peak = peak_mib() - floor_rss;

    reset_peak();
    fq_rss = rss_mib();
    started = Clock::now();
    auto answer = bench->must("plugin:sql|select", select_request);
    c.fq = std::min(c.fq, seconds_since(started));
    // Fern Quill's peak is kept absolute, and fq_rss is printed beside it as its baseline.
    fq_peak = peak_mib();
    answer_mib = answer.body.size() / 1048576.0;
    fq_rows = 0;
    // The row count is the number of '{' characters in the answer. This matches only while each
    // row is one object and no value contains a brace.
    for (char ch : answer.body) fq_rows += ch == '{';
  }

  floor_close(floor);
  finish(std::move(bench));
  const std::string load_after = load_text();

  std::printf("machine: %u cores, load average %s before, %s after\n",
              std::thread::hardware_concurrency(), load_before.c_str(), load_after.c_str());
  std::printf("%-64s %9s %9s %7s\n", "road", "FernQuill", "plain C", "ratio");
  std::printf("%-64s %8.2fs %8.2fs %6.2fx   peak RSS %.0f MiB\n",
              fmt::format("(a) db_transaction, {} single-row inserts, batches of {}", rows_a, per_batch).c_str(),
              a.fq, a.floor, a.ratio(), a_peak);
  std::printf("%-64s %8.2fs %8.2fs %6.2fx   peak RSS %.0f MiB\n",
              fmt::format("(b) import shape, {} rows, 400-row upserts, one commit each", rows_b).c_str(), b.fq,
              b.floor, b.ratio(), b_peak);
  std::printf("%-64s %8.2fs %8.2fs %6.2fx\n",
              fmt::format("(c) select of {} rows, JSON answer vs step loop", fq_rows).c_str(), c.fq, c.floor,
              c.ratio());
  std::printf("    answer %.1f MiB; Fern Quill peak RSS %.1f MiB (%.1f MiB before, growth %.1f MiB); "
              "plain C growth %.1f MiB; %ld rows stepped\n",
              answer_mib, fq_peak, fq_rss, fq_peak - fq_rss, floor_peak, floor_rows);
  std::printf("    rows/s: (a) %.0f vs %.0f, (b) %.0f vs %.0f\n", rows_a / a.fq, rows_a / a.floor, rows_b / b.fq,
              rows_b / b.floor);
  // Targets per road: (a) and (b) are write roads, (c) is the JSON select against a bare step
  // loop.
  print_check("(a) ratio", a.ratio(), 1.5);
  print_check("(b) ratio", b.ratio(), 1.3);
  print_check("(c) ratio", c.ratio(), 2.0);
  print_check("(c) peak RSS / answer size", fq_peak / answer_mib, 2.0);
  // The exit status depends only on both sides seeing the same number of rows.
  return fq_rows == floor_rows ? 0 : 1;
}

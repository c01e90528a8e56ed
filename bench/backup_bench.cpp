// Time and peak memory of a backup and a restore of a large journal (5M
// candles, 2,000 screenshots by default), each beside the plain tools run on
// the same files in the same run: `sqlite3 .backup` for the database copy,
// `cp -r` for the screenshot copy, and `sqlite3 .restore` plus `cp -r` for the
// restore; the restore dialog's road (safety backup, then restore) also beside
// those tools making a safety backup first. The figure to watch is the ratio.
// Usage: fq_bench_backup [--small] [candles] [screenshots] [bytes per screenshot]
//        (--small: 50,000 candles and 50 screenshots of 20,000 bytes: seconds, for CI)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "bench_journal.hpp"
#include "db/register.hpp"
#include "lib/app_context.hpp"
#include "platform/app.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/sql/connection.hpp"
#include "restore/storage_commands.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Figure {
  double ms = 0;
  double peak_mib = 0;  // peak resident memory of the process doing the work
};

double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A call made for `journal`, the journal as the benchmark opened it last.
fq::CommandResult call(fq::App& app, const std::string& journal, const std::string& name, fq::Json args) {
  std::promise<fq::CommandResult> answered;
  auto future = answered.get_future();
  fq::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  if (!journal.empty()) c.headers.emplace(fq::bench::kJournalHeader, journal);
  app.dispatcher().dispatch(std::move(c), [&](fq::CommandResult r) { answered.set_value(std::move(r)); });
  return future.get();
}

template <class F> Figure measure_here(F work) {
  reset_peak();
  const auto start = Clock::now();
  work();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), peak_mib()};
}

// One external command; its own peak memory from the kernel's accounting.
Figure measure_tool(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "could not run %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return {ms, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void check(const fq::CommandResult& result, const char* what) {
  if (result) return;
  std::fprintf(stderr, "%s failed: %s\n", what, fq::answer_text(result.error()).c_str());
  std::exit(1);
}

// By time; the middle one of an odd count.
Figure median(std::vector<Figure> figures) {
  std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
  return figures[figures.size() / 2];
}

// The machine is shared: every figure goes with the load it was taken under.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void row(const char* name, const Figure& ours, const char* baseline_name, const Figure& base) {
  std::printf("%-30s %9.0f ms %8.1f MiB   %-40s %9.0f ms %8.1f MiB   time x%.2f\n", name, ours.ms, ours.peak_mib,
              baseline_name, base.ms, base.peak_mib, ours.ms / base.ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> numbers;
  bool small = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--small") small = true;
    else numbers.emplace_back(argv[i]);
  }
  const auto number = [&](std::size_t at, long fallback, long small_size) {
    return at < numbers.size() ? std::stol(numbers[at]) : small ? small_size : fallback;
  };
  const long candles = number(0, 5'000'000, 50'000);
  const long screenshots = number(1, 2'000, 50);
  const long shot_bytes = number(2, 150'000, 20'000);
  const fs::path root = fs::temp_directory_path() / fmt::format("fq-bench-backup-{}", std::random_device{}());
  const fs::path data = root / "data";
  const fs::path backups = root / "home" / "Documents" / "Fern Quill Backups";
  fs::create_directories(data);

  static const fq::EmbeddedAssets no_assets({}, {});
  const fq::AppContext context = fq::make_app_context(no_assets);
  fq::AppBuilder builder;
  builder.paths(std::make_unique<fq::FixedPathResolver>(root));
  fq::register_db_plugin(builder);
  builder.invoke_handler([](fq::CommandTable& table) {
    fq::register_db_commands(table);
    fq::register_storage_commands(table);
  });
  auto app = builder.build(context);
  const fq::Json db = "sqlite:fernquill.db";
  std::string journal;
  const auto command = [&](const std::string& name, fq::Json args) { return call(*app, journal, name, std::move(args)); };
  // The journal as it is now: after the load, and after each restore replaced it.
  const auto open_journal = [&] {
    auto id = command("journal_id", fq::Json::object());
    check(id, "journal_id");
    journal = fq::bench::journal_id_of(*id);
  };
  check(command("plugin:sql|load", {{"db", db}}), "load");
  open_journal();

  std::printf("Load average at the start: %s\n", load_average().c_str());
  std::printf("Making a journal of %ld candles and %ld screenshots of %ld bytes...\n", candles, screenshots, shot_bytes);
  {
    auto connection = fq::sql::Connection::open({data / "fernquill.db"});
    if (!connection) return 1;
    auto filled = (*connection)->execute_script(fmt::format(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1)"
        " INSERT INTO candles SELECT CASE i % 4 WHEN 0 THEN 'XAUUSD' WHEN 1 THEN 'EURUSD' WHEN 2 THEN 'GBPUSD'"
        " ELSE 'USDJPY' END, 'M5', 1500000000 + (i / 4) * 300, 1.1 + i % 97 * 0.001, 1.2, 1.0, 1.15, i % 500 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1})"
        " INSERT INTO screenshots (file_path, chart_time, timeframe) SELECT printf('2026/%02d/%d.png', i % 12 + 1, i),"
        " '2026-01-05T10:00', 'H1' FROM n;"
        "COMMIT;",
        candles, screenshots));
    if (!filled) {
      std::fprintf(stderr, "%s\n", filled.error().c_str());
      return 1;
    }
  }
  std::mt19937 random(7);
  std::string bytes(static_cast<std::size_t>(shot_bytes), '\0');
  for (long i = 1; i <= screenshots; ++i) {
    for (auto& b : bytes) b = static_cast<char>(random());
    const fs::path file = data / "screenshots" / fmt::format("2026/{:02}", i % 12 + 1) / fmt::format("{}.png", i);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::error_code no_log;
  const auto log_bytes = fs::file_size(data / "fernquill.db-wal", no_log);
  const double database_mib =
      static_cast<double>(fs::file_size(data / "fernquill.db") + (no_log ? 0 : log_bytes)) / (1 << 20);
  std::printf("Database %.0f MiB, screenshots %.0f MiB\n\n", database_mib,
              static_cast<double>(screenshots * shot_bytes) / (1 << 20));

  // The baselines first on each set of files, so neither side gets the colder cache.
  const Figure copy_base = measure_tool({"cp", "-r", (data / "screenshots").string(), (root / "cp-shots").string()});
  std::string folder;
  const Figure copy = measure_here([&] {
    auto made = command("prepare_backup", {{"stamp", "2026-03-07 1405"}});
    check(made, "prepare_backup");
    folder = made->get<std::string>();
  });
  const Figure vacuum_base =
      measure_tool({"sqlite3", (data / "fernquill.db").string(), ".backup '" + (root / "sqlite-backup.db").string() + "'"});
  // The database copy, then the name that makes the folder a backup.
  const Figure vacuum = measure_here([&] {
    const std::string target = folder + "/fernquill.db";
    check(command("plugin:sql|execute", {{"db", db}, {"query", "VACUUM INTO '" + target + "'"}, {"values", fq::Json::array()}}),
          "VACUUM INTO");
    auto finished = command("finish_backup", {{"folder", folder}});
    check(finished, "finish_backup");
    folder = finished->get<std::string>();
  });

  // The restore against its plain form: the backup's pages over a copy of
  // the journal, and its screenshots copied.
  // Copied by SQLite: a plain copy here would open and close the live file in
  // this process, which drops every lock the journal's connections hold on it.
  (void)measure_tool({"sqlite3", (data / "fernquill.db").string(), ".backup '" + (root / "plain-live.db").string() + "'"});
  const Figure restore_db_base =
      measure_tool({"sqlite3", (root / "plain-live.db").string(), ".restore '" + folder + "/fernquill.db'"});
  const Figure restore_shots_base =
      measure_tool({"cp", "-r", folder + "/screenshots", (root / "cp-restored").string()});
  const Figure restore_base{restore_db_base.ms + restore_shots_base.ms,
                            std::max(restore_db_base.peak_mib, restore_shots_base.peak_mib)};
  const Figure restore = measure_here([&] { check(command("restore_backup", {{"folder", folder}}), "restore_backup"); });
  open_journal();

  // The restore dialog's road: the safety backup's folder (label, and the
  // screenshots as second names), then the restore, which writes the safety
  // copy's database beside its own work under the journal's write lock. Beside
  // it the plain restore, and the plain restore with a plain safety backup
  // (cp -r + sqlite3 .backup) before it. Median of three rounds.
  constexpr int kRounds = 3;
  std::vector<Figure> dialogs, restore_bases, full_bases;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* scratch : {"cp-safety", "cp-restored", "sqlite-safety.db"}) fs::remove_all(root / scratch);
    const Figure safety_shots = measure_tool({"cp", "-r", (data / "screenshots").string(), (root / "cp-safety").string()});
    const Figure safety_db =
        measure_tool({"sqlite3", (data / "fernquill.db").string(), ".backup '" + (root / "sqlite-safety.db").string() + "'"});
    const Figure db = measure_tool({"sqlite3", (root / "plain-live.db").string(), ".restore '" + folder + "/fernquill.db'"});
    const Figure shots = measure_tool({"cp", "-r", folder + "/screenshots", (root / "cp-restored").string()});
    restore_bases.push_back({db.ms + shots.ms, std::max(db.peak_mib, shots.peak_mib)});
    full_bases.push_back({safety_shots.ms + safety_db.ms + db.ms + shots.ms,
                          std::max({safety_shots.peak_mib, safety_db.peak_mib, db.peak_mib, shots.peak_mib})});
    dialogs.push_back(measure_here([&] {
      auto safety = command("prepare_backup",
                         {{"stamp", fmt::format("2026-03-07 1406 before restore {}", round)}, {"linkScreenshots", true}});
      check(safety, "prepare_backup");
      check(command("restore_backup", {{"folder", folder}, {"safetyFolder", *safety}}), "restore_backup");
    }));
    open_journal();
  }

  std::printf("%-30s %12s %12s   %-40s %12s %12s\n", "operation", "time", "peak", "baseline (same files, same run)", "time",
              "peak");
  row("screenshot copy (prepare)", copy, "cp -r", copy_base);
  row("VACUUM INTO + finish_backup", vacuum, "sqlite3 .backup", vacuum_base);
  row("backup, both steps", {copy.ms + vacuum.ms, std::max(copy.peak_mib, vacuum.peak_mib)}, "cp -r + sqlite3 .backup",
      {copy_base.ms + vacuum_base.ms, std::max(copy_base.peak_mib, vacuum_base.peak_mib)});
  row("restore_backup, no safety", restore, "sqlite3 .restore + cp -r", restore_base);
  row("restore dialog road", median(dialogs), "sqlite3 .restore + cp -r", median(restore_bases));
  row("restore dialog road", median(dialogs), "cp -r + .backup, then .restore + cp -r", median(full_bases));
  std::printf("\nPeaks of our steps are the whole benchmark process's resident memory; the tools' are their own.\n");
  std::printf("Load average at the end: %s\n", load_average().c_str());

  app.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

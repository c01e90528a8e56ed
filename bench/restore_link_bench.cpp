// A restore whose replaced journal keeps its screenshots under a folder that
// is a link to another place, beside the same restore with a real folder
// there, in the same run. The replaced files under the link are left alone
// (the removal refuses to follow links); leaving them must cost no more than
// removing them. The figure to watch is the ratio, about 1.
// Usage: fq_bench_restore_link [--small] [rows under the folder] [rounds]
//        (--small: one round, for CI)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/migrations.hpp"
#include "platform/sql/migrator.hpp"
#include "platform/sql/pool.hpp"
#include "restore/restore_backup.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Creates any missing parent folders first, so callers can write deep paths such as
// screenshots/2024/01/7.png into a fresh tree.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A failed setup step ends the run with status 1, printing the step's label and the error text to
// standard error, so no timings are printed after a broken schema or insert.
void must(const std::expected<void, std::string>& done, const char* what) {
  if (done) return;
  std::fprintf(stderr, "%s failed: %s\n", what, done.error().c_str());
  std::exit(1);
}

// Reads the 1, 5 and 15 minute averages as text. They are printed at the start and the end so a
// reader can tell whether other load fell on the rounds.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Takes the vector by value, so sorting leaves the caller's copy alone. It picks index size/2:
// with 5 rounds that is the third smallest, and with 4 it is the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> numbers;
  bool small = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--small") small = true;
    else numbers.emplace_back(argv[i]);
  }
  // Non-flag arguments are positional in any place around --small. The first is the row count
  // (default 10) and the second the rounds (default 5, or 1 under --small).
  const long files = numbers.size() > 0 ? std::stol(numbers[0]) : 10;
  const int rounds = numbers.size() > 1 ? std::stoi(numbers[1]) : small ? 1 : 5;
  // A random suffix keeps concurrent runs from sharing one temporary tree.
  const fs::path root = fs::temp_directory_path() / fmt::format("fq-bench-restore-link-{}", std::random_device{}());
  const fs::path data = root / "data";
  const fs::path backups = root / "home" / "Documents" / "Fern Quill Backups";
  const fs::path backup = backups / "2025-03-01 1200";
  const fs::path elsewhere = root / "elsewhere";
  const auto migrations = fq::database_migrations();

  // The live database and the backup's copy both get the full schema, so the restore finds the
  // same tables on each side.
  for (const fs::path& file : {data / "fernquill.db", backup / "fernquill.db"}) {
    fs::create_directories(file.parent_path());
    auto connection = fq::sql::Connection::open({file});
    if (!connection) return 1;
    must(fq::sql::run_migrations(**connection, migrations), "the schema");
  }
  {
    // The backup holds one screenshot row, 2025/03/b.png, and its file is written below, so every
    // restore replaces the whole 2024 journal with that single row.
    auto connection = fq::sql::Connection::open({backup / "fernquill.db"});
    if (!connection) return 1;
    must((*connection)->execute_script("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2025/03/b.png', 't', 'H4')"),
         "the backup");
  }
  write_file(backup / "screenshots" / "2025" / "03" / "b.png", "b");
  auto pool = fq::sql::Pool::open(fq::sql::PoolOptions{.file = data / "fernquill.db", .file_folders = {data, backups}});
  if (!pool) return 1;

  // The journal to replace: `files` rows under screenshots/2024, a real
  // folder or a link to one elsewhere.
  const auto prepare = [&](bool linked) {
    auto connection = (*pool)->acquire();
    if (!connection) std::exit(1);
    // Each round empties the live table and regenerates `files` rows with a recursive count from 1
    // to files. For example, files = 3 gives 2024/01/1.png, 2024/01/2.png and 2024/01/3.png.
    must((*connection)->execute_script(fmt::format(
             "DELETE FROM screenshots;"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})"
             " INSERT INTO screenshots (file_path, chart_time, timeframe) SELECT printf('2024/01/%d.png', i), 't', 'H1' FROM n",
             files)),
         "the journal");
    const fs::path folder = data / "screenshots" / "2024";
    // The previous round may have left either a link or a real folder here. remove_all does not
    // follow a symlink, so in the linked case only the link goes and `elsewhere` keeps its files.
    fs::remove_all(folder);
    // In the linked case the old files are written into `elsewhere` through the link path.
    // `elsewhere` is never cleared, so later rounds rewrite the same file names there.
    if (linked) fs::create_directory_symlink(elsewhere, folder);
    for (long i = 1; i <= files; ++i) write_file((linked ? elsewhere : folder) / "01" / fmt::format("{}.png", i), "old");
  };
  const auto restore = [&] {
    // Only restore_worker sits inside the timed span; preparing the journal stays outside it.
    const auto start = Clock::now();
    auto restored = fq::restore_worker(backup, data, **pool, std::nullopt);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!restored) {
      std::fprintf(stderr, "restore failed: %s\n", restored.error().c_str());
      std::exit(1);
    }
    return ms;
  };

  std::printf("Load average at the start: %s\n", load_average().c_str());
  std::printf("%ld replaced rows under screenshots/2024, median of %d rounds each, taken in turn\n\n", files, rounds);
  std::vector<double> plain, linked;
  // Each round runs the plain restore and then the linked one, so drift in disk or load falls on
  // both medians alike.
  for (int round = 0; round < rounds; ++round) {
    prepare(false);
    plain.push_back(restore());
    prepare(true);
    linked.push_back(restore());
  }
  const double base = median(plain);
  const double ours = median(linked);
  // A ratio above 1 means the linked restore took longer, e.g. 12.0 ms against 10.0 ms prints
  // x1.20.
  std::printf("%-36s %9.1f ms   %-36s %9.1f ms   time x%.2f\n", "restore, 2024 a link elsewhere", ours,
              "restore, 2024 a real folder", base, ours / base);
  long behind = 0;
  // Checks the targets behind the link after the last linked round. A count equal to files means
  // none of them were removed through the link.
  for (long i = 1; i <= files; ++i) behind += fs::exists(elsewhere / "01" / fmt::format("{}.png", i)) ? 1 : 0;
  std::printf("Files behind the link still there: %ld of %ld\n", behind, files);
  std::printf("Load average at the end: %s\n", load_average().c_str());

  // The pool is released before the tree is deleted. The error_code overload keeps a failed
  // removal from throwing at exit.
  pool->reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

// Time and peak memory of the journal's heaviest paths: a year-scale candle
// import in db_transaction batches and a select of 1,000,000 candle rows.
// Usage: fq_bench_sql [rows] [rows per batch]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include "db/register.hpp"
#include "lib/app_context.hpp"
#include "platform/app.hpp"
#include "platform/embedded_assets.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident memory since the last reset, in MiB.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

fq::CommandResult call(fq::App& app, const std::string& name, fq::Json args) {
  std::promise<fq::CommandResult> answered;
  auto future = answered.get_future();
  fq::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  app.dispatcher().dispatch(std::move(c), [&](fq::CommandResult r) { answered.set_value(std::move(r)); });
  return future.get();
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::stol(argv[1]) : 1'000'000;
  const long per_batch = argc > 2 ? std::stol(argv[2]) : 5'000;
  const auto root = std::filesystem::temp_directory_path() / fmt::format("fq-bench-{}", std::random_device{}());
  std::filesystem::create_directories(root);

  static const fq::EmbeddedAssets no_assets({}, {});
  const fq::AppContext context = fq::make_app_context(no_assets);
  fq::AppBuilder builder;
  builder.paths(std::make_unique<fq::FixedPathResolver>(root));
  fq::register_db_plugin(builder);
  builder.invoke_handler(fq::register_db_commands);
  auto app = builder.build(context);

  const fq::Json db = "sqlite:fernquill.db";
  if (auto loaded = call(*app, "plugin:sql|load", {{"db", db}}); !loaded) {
    std::fprintf(stderr, "load failed: %s\n", fq::answer_text(loaded.error()).c_str());
    return 1;
  }

  reset_peak();
  const auto insert_start = Clock::now();
  const std::string insert =
      "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING";
  for (long first = 0; first < rows; first += per_batch) {
    fq::Json statements = fq::Json::array();
    for (long i = first; i < std::min(rows, first + per_batch); ++i) {
      const double open = 2000.0 + (i % 1000) * 0.01;
      statements.push_back({{"sql", insert},
                            {"values", {"XAUUSD", "M5", 1'600'000'000 + i * 300, open, open + 1.25,
                                        open - 0.75, open + 0.5, 100 + i % 50}}});
    }
    if (auto done = call(*app, "db_transaction", {{"statements", std::move(statements)}}); !done) {
      std::fprintf(stderr, "insert failed: %s\n", fq::answer_text(done.error()).c_str());
      return 1;
    }
  }
  const double insert_seconds = std::chrono::duration<double>(Clock::now() - insert_start).count();
  const double insert_peak = peak_mib();

  reset_peak();
  const auto select_start = Clock::now();
  auto selected = call(*app, "plugin:sql|select",
                       {{"db", db},
                        {"query", "SELECT ts, open, high, low, close, tick_volume FROM candles "
                                  "WHERE symbol = $1 AND timeframe = $2 ORDER BY ts"},
                        {"values", {"XAUUSD", "M5"}}});
  const double select_seconds = std::chrono::duration<double>(Clock::now() - select_start).count();
  const double select_peak = peak_mib();
  if (!selected) {
    std::fprintf(stderr, "select failed: %s\n", fq::answer_text(selected.error()).c_str());
    return 1;
  }
  const auto answer_bytes = selected->get_binary().size();

  std::printf("insert: %ld rows in batches of %ld: %.2f s (%.0f rows/s), peak RSS %.1f MiB\n", rows,
              per_batch, insert_seconds, rows / insert_seconds, insert_peak);
  std::printf("select: %ld rows, %.1f MiB of JSON: %.2f s, peak RSS %.1f MiB\n", rows,
              answer_bytes / 1048576.0, select_seconds, select_peak);
  app.reset();
  std::filesystem::remove_all(root);
  return 0;
}

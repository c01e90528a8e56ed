/*
 * Lets test builds stop or pause the process at a named step, reading the environment afresh on
 * every call; in other builds crash_point does nothing.
 */
#include "restore/crash_point.hpp"

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fq {

#ifdef FQ_TEST_HOOKS
namespace {

void hold_at(std::string_view step) {
  const char* wanted = std::getenv("FERNQUILL_HOLD_AT");
  const char* file = std::getenv("FERNQUILL_HOLD_FILE");
  if (wanted == nullptr || file == nullptr || step != wanted) return;
  // The hold file is written with the step's name, and the loop returns once a test deletes it,
  // two minutes pass, or the exists check fails.
  std::ofstream(file) << step;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::error_code ec;
  while (std::filesystem::exists(file, ec) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace
#endif

void crash_point([[maybe_unused]] std::string_view step) {
#ifdef FQ_TEST_HOOKS
  const char* wanted = std::getenv("FERNQUILL_CRASH_AT");
  // SIGKILL cannot be caught, so nothing after this step runs and the hold below is never reached.
  if (wanted != nullptr && step == wanted) std::raise(SIGKILL);
  hold_at(step);
#endif
}

}  // namespace fq

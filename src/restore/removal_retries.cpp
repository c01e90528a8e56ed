/*
 * Retries a removal while its error may clear by itself, 21 tries and 100 ms apart unless a pause
 * is given.
 */
#include "restore/removal_retries.hpp"

#include <chrono>
#include <thread>

namespace fq {

bool removal_may_pass(const std::error_code& ec) {
  return ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy ||
         ec == std::errc::interrupted || ec == std::errc::resource_unavailable_try_again;
}

void remove_with_retries(const std::function<std::error_code()>& remove, const std::function<void()>& pause) {
  constexpr int kTries = 21;
  for (int attempt = 1;; ++attempt) {
    const std::error_code ec = remove();
    // "Not found" lasts too: there is nothing left to remove.
    if (!ec || !removal_may_pass(ec) || attempt == kTries) return;
    if (pause)
      pause();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void remove_file_with_retries(const std::filesystem::path& file) {
  remove_with_retries([&] {
    std::error_code ec;
    // A false return with no error means nothing was there; it becomes "not found", which ends the
    // loop at once as a lasting failure.
    if (!std::filesystem::remove(file, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
  });
}

}  // namespace fq

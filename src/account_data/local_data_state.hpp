#pragma once
// What the start-up switch of this run left behind, shared state: a switch
// that failed makes the next claim report it instead of asking for another
// restart, and a journal found in pieces is not opened in this run.
#include <mutex>
#include <optional>
#include <string>

namespace fq {

struct LocalDataState {
  std::mutex mutex;
  std::optional<std::string> switch_failure;
  std::optional<std::string> journal_closed;  // why, as the page is told
};

}  // namespace fq

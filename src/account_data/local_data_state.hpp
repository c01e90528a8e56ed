#pragma once
// What the start-up switch of this run left behind, shared state: a switch
// that failed makes the next claim report it instead of asking for another restart.
#include <mutex>
#include <optional>
#include <string>

namespace fq {

struct LocalDataState {
  std::mutex mutex;
  std::optional<std::string> switch_failure;
};

}  // namespace fq

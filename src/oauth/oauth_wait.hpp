#pragma once
// The slot of a browser sign-in in progress: its cancel signal, empty at start.
#include <functional>
#include <mutex>
#include <optional>

namespace fq {

struct OAuthWait {
  std::mutex mutex;
  std::optional<std::function<void()>> cancel;
};

}  // namespace fq

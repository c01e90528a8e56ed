#pragma once
// The slot of a browser sign-in in progress: its cancel signal, empty at
// start, and how its hand-off to the browser went once that is known.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/loopback_listener.hpp"

namespace fq {

// The authorize address the browser was asked to open, and the opener's
// failure when none could be opened: the trader can then open it by hand
// while the sign-in goes on waiting for the browser to come back.
struct BrowserHandOff {
  std::string url;
  std::optional<std::string> error;
  bool operator==(const BrowserHandOff&) const = default;
};

struct OAuthWait {
  std::mutex mutex;  // held only while the slot changes
  std::condition_variable changed;
  std::shared_ptr<WakeSignal> cancel;
  std::optional<BrowserHandOff> hand_off;  // of the sign-in in the slot
};

}  // namespace fq

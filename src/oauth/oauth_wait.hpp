#pragma once
// The slot of a browser sign-in in progress: its cancel signal, empty at start.
#include <memory>
#include <mutex>

#include "platform/loopback_listener.hpp"

namespace fq {

struct OAuthWait {
  std::mutex mutex;  // held only while the slot changes
  std::shared_ptr<WakeSignal> cancel;
};

}  // namespace fq

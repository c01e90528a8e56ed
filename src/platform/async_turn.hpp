#pragma once
// A turn that one holder has at a time, as a mutex, for work on both kinds of
// threads: a blocking job waits for it in `take`; a command, which must not
// hold its thread (nor the main loop) while it waits, tries it and leaves a
// callback with `when_free` that calls it again once the holder gave it back.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace fq {

class AsyncTurn {
 public:
  bool try_take();
  void take();
  // Wakes the blocked takers and calls every callback left meanwhile (on this
  // thread): each then tries again, and those that lose leave theirs again.
  void give_back();
  // Calls `then` once the turn is free: at once, here, when it already is.
  void when_free(std::function<void()> then);

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool taken_ = false;
  std::vector<std::function<void()>> waiting_;
};

// Holds a turn taken until it goes out of scope.
class HeldTurn {
 public:
  HeldTurn() = default;
  explicit HeldTurn(AsyncTurn& turn) : turn_(&turn) {}
  HeldTurn(HeldTurn&& other) noexcept : turn_(std::exchange(other.turn_, nullptr)) {}
  HeldTurn& operator=(HeldTurn&& other) noexcept {
    if (this != &other) {
      release();
      turn_ = std::exchange(other.turn_, nullptr);
    }
    return *this;
  }
  ~HeldTurn() { release(); }
  explicit operator bool() const { return turn_ != nullptr; }
  void release() {
    if (auto* turn = std::exchange(turn_, nullptr)) turn->give_back();
  }

 private:
  AsyncTurn* turn_ = nullptr;
};

}  // namespace fq

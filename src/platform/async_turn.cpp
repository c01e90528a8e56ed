/*
 * Implements AsyncTurn with one flag guarded by a mutex, a condition variable for blocking takers
 * and a list of callbacks left by commands.
 */
#include "platform/async_turn.hpp"

namespace fq {

bool AsyncTurn::try_take() {
  std::lock_guard lock(mutex_);
  if (taken_) return false;
  taken_ = true;
  return true;
}

void AsyncTurn::take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !taken_; });
  taken_ = true;
}

void AsyncTurn::give_back() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    taken_ = false;
    waiting.swap(waiting_);
  }
  freed_.notify_all();
  // Callbacks run outside the lock, so they can call try_take or when_free again without
  // deadlocking.
  for (auto& then : waiting) then();
}

void AsyncTurn::when_free(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (taken_) {
      waiting_.push_back(std::move(then));
      return;
    }
  }
  then();
}

}  // namespace fq

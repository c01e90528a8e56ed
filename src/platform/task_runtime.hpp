#pragma once
// The task runtime: a multi-threaded pool for asynchronous commands and a
// separate blocking pool for long jobs (image preparation, restore, lookups).
// Created on first use; stopped before a restart replaces the process image.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace asio { class thread_pool; }

namespace fq {

class TaskRuntime {
 public:
  TaskRuntime();
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` on the task pool; the handle is not kept.
  void spawn(std::function<void()> task);

  // Runs `job` on the blocking pool; the future carries its value or the
  // exception it ended with. A task or the main thread may wait on it.
  template <class F> auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_blocking([promise, job = std::move(job)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          promise->set_value();
        } else {
          promise->set_value(job());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future;
  }

  // Abandons queued work and waits for running work, at most `grace`: work
  // still running then (a request waiting on the network) is left to the end
  // of the process, which follows at once (exit or a restart's exec).
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

 private:
  void post_blocking(std::function<void()> job);
  std::function<void()> counted(std::function<void()> work);

  struct Running {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
  };
  std::shared_ptr<Running> running_ = std::make_shared<Running>();

  std::unique_ptr<asio::thread_pool> tasks_;
  std::unique_ptr<asio::thread_pool> blocking_;
};

// The process-wide runtime, created on first use.
class LazyRuntime {
 public:
  TaskRuntime& get();
  bool started() const;
  void stop();

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<TaskRuntime> runtime_;
};

}  // namespace fq

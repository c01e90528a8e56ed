/*
 * Runs tasks and blocking jobs on two asio thread pools. Every job is wrapped by counted() so that
 * stop() can wait for the running ones. The count lives in a shared Running that each wrapped job
 * holds, so jobs still running after stop() gives up keep it alive.
 */
#include "platform/task_runtime.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace fq {

namespace {
std::size_t task_threads() { return std::max(4u, std::thread::hardware_concurrency()); }
}  // namespace

TaskRuntime::TaskRuntime()
    : tasks_(std::make_unique<asio::thread_pool>(task_threads())),
      blocking_(std::make_unique<asio::thread_pool>(std::max<std::size_t>(4, task_threads()))) {}

TaskRuntime::~TaskRuntime() { stop(); }

// Counts a job only while it runs, not while it waits in the queue. The guard's destructor
// decrements the count even when work throws, and wakes stop() at zero.
std::function<void()> TaskRuntime::counted(std::function<void()> work) {
  return [running = running_, work = std::move(work)]() {
    {
      std::lock_guard lock(running->mutex);
      ++running->count;
    }
    struct Done {
      Running& running;
      ~Done() {
        std::lock_guard lock(running.mutex);
        if (--running.count == 0) running.idle.notify_all();
      }
    } done{*running};
    work();
  };
}

void TaskRuntime::spawn(std::function<void()> task) { asio::post(*tasks_, counted(std::move(task))); }

void TaskRuntime::post_blocking(std::function<void()> job) {
  asio::post(*blocking_, counted(std::move(job)));
}

void TaskRuntime::stop(std::chrono::milliseconds grace) {
  if (!tasks_ && !blocking_) return;
  for (auto* pool : {tasks_.get(), blocking_.get()})
    if (pool) pool->stop();
  bool idle = false;
  {
    std::unique_lock lock(running_->mutex);
    // pool->stop() has already dropped the queued work, so this waits only for jobs inside
    // counted(), for at most `grace`.
    idle = running_->idle.wait_for(lock, grace, [&] { return running_->count == 0; });
  }
  if (idle) {
    tasks_->join();
    blocking_->join();
    tasks_.reset();
    blocking_.reset();
  } else {
    // Joining would wait for the stuck work; its threads end with the process.
    (void)tasks_.release();
    (void)blocking_.release();
  }
}

TaskRuntime& LazyRuntime::get() {
  std::lock_guard lock(mutex_);
  if (!runtime_) runtime_ = std::make_unique<TaskRuntime>();
  return *runtime_;
}

bool LazyRuntime::started() const {
  std::lock_guard lock(mutex_);
  return runtime_ != nullptr;
}

// Moves the runtime out under the lock and stops it outside the lock, so get() or started() on
// another thread does not wait through the grace period. A later get() builds a fresh runtime.
void LazyRuntime::stop() {
  std::unique_ptr<TaskRuntime> runtime;
  {
    std::lock_guard lock(mutex_);
    runtime = std::move(runtime_);
  }
  if (runtime) runtime->stop();
}

}  // namespace fq

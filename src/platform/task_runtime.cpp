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

void TaskRuntime::spawn(std::function<void()> task) { asio::post(*tasks_, std::move(task)); }

void TaskRuntime::post_blocking(std::function<void()> job) {
  asio::post(*blocking_, std::move(job));
}

void TaskRuntime::stop() {
  // Queued work is abandoned; running work is waited for.
  for (auto* pool : {tasks_.get(), blocking_.get()}) {
    if (!pool) continue;
    pool->stop();
    pool->join();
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

void LazyRuntime::stop() {
  std::unique_ptr<TaskRuntime> runtime;
  {
    std::lock_guard lock(mutex_);
    runtime = std::move(runtime_);
  }
  if (runtime) runtime->stop();
}

}  // namespace fq

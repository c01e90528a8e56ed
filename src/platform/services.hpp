#pragma once
// What command bodies reach of the shell: shared state by type, folders, the
// opener, the task runtime, the context and the host (restart, zoom).
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/app_context.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "platform/state_registry.hpp"
#include "platform/task_runtime.hpp"

namespace fq {

// Implemented by the window host and the browser host.
class Host {
 public:
  virtual ~Host() = default;
  // Runs `work` on the main loop, in order.
  virtual void post_main(std::function<void()> work) = 0;
  // Ends the event loop so that the program starts again.
  virtual void request_restart() = 0;
  virtual std::expected<void, std::string> set_zoom(std::string_view label, double factor) = 0;
};

class Services {
 public:
  Services(const AppContext& context, StateRegistry& state, PathResolver& paths, Opener& opener,
           LazyRuntime& runtime)
      : context_(context), state_(state), paths_(paths), opener_(opener), runtime_(runtime) {}

  const AppContext& context() const { return context_; }
  StateRegistry& state() { return state_; }
  const PathResolver& paths() const { return paths_; }
  Opener& opener() { return opener_; }
  TaskRuntime& runtime() { return runtime_.get(); }
  LazyRuntime& lazy_runtime() { return runtime_; }

  // The host detaches before its loop's objects go; work finishing after that
  // has nobody to answer and must not reach the old loop.
  void attach_host(Host* host) {
    std::lock_guard lock(host_mutex_);
    host_ = host;
  }
  Host* host() const {
    std::lock_guard lock(host_mutex_);
    return host_;
  }
  // Posts `work` to the attached host's main loop; false (work dropped) when none is attached.
  bool post_main(std::function<void()> work) {
    std::lock_guard lock(host_mutex_);
    if (host_ == nullptr) return false;
    host_->post_main(std::move(work));
    return true;
  }

 private:
  const AppContext& context_;
  StateRegistry& state_;
  PathResolver& paths_;
  Opener& opener_;
  LazyRuntime& runtime_;
  mutable std::mutex host_mutex_;
  Host* host_ = nullptr;
};

}  // namespace fq

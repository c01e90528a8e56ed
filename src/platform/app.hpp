#pragma once
// The application builder: plug-ins, shared state by type, the command table,
// the start-up hook. Both hosts run the App it builds.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/command.hpp"
#include "platform/dispatcher.hpp"
#include "platform/request_handler.hpp"
#include "platform/services.hpp"

namespace fq {

// A plug-in adds its commands ("plugin:<name>|<command>") and may hold
// resources that must be released before a restart (database pools).
struct Plugin {
  std::string name;
  std::function<void(CommandTable&)> register_commands;
  std::function<void()> shutdown;
};

using SetupHook = std::function<std::expected<void, std::string>(Services&)>;

class App {
 public:
  App(const AppContext& context, std::unique_ptr<PathResolver> paths, std::unique_ptr<Opener> opener,
      std::shared_ptr<StateRegistry> state, CommandTable commands, CommandTable plugin_commands,
      std::vector<Plugin> plugins, SetupHook setup);
  ~App();

  Services& services() { return services_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  const AppContext& context() const { return context_; }

  // Runs the start-up hook once; its error stops the program.
  std::expected<void, std::string> run_setup();

  // Releases plug-in resources and stops the task runtime (before a restart
  // or at the end of the run).
  void shutdown();

 private:
  const AppContext& context_;
  std::unique_ptr<PathResolver> paths_;
  std::unique_ptr<Opener> opener_;
  std::shared_ptr<StateRegistry> state_;
  LazyRuntime runtime_;
  CommandTable commands_;
  CommandTable plugin_commands_;
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  bool setup_done_ = false;
  bool shut_down_ = false;
  Services services_;
  Dispatcher dispatcher_;
};

class AppBuilder {
 public:
  AppBuilder() : state_(std::make_shared<StateRegistry>()) {}

  AppBuilder& plugin(Plugin plugin);
  template <class T> AppBuilder& manage(std::shared_ptr<T> value) {
    state_->manage<T>(std::move(value));
    return *this;
  }
  AppBuilder& invoke_handler(std::function<void(CommandTable&)> install);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& paths(std::unique_ptr<PathResolver> resolver);
  AppBuilder& opener(std::unique_ptr<Opener> opener);

  std::unique_ptr<App> build(const AppContext& context);

 private:
  std::shared_ptr<StateRegistry> state_;
  std::vector<Plugin> plugins_;
  CommandTable commands_;
  SetupHook setup_;
  std::unique_ptr<PathResolver> paths_;
  std::unique_ptr<Opener> opener_;
};

// How a host's event loop ended.
struct LoopEnd {
  int exit_code = 0;
  bool restart = false;
};

}  // namespace fq

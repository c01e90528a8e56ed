/*
 * Builds an App from plugins, commands, shared state and optional path and opener services,
 * filling in defaults at build time. App owns those services and wires them into a Services object
 * and a Dispatcher in its constructor. run_setup runs the start-up hook at most once, and shutdown
 * stops the runtime and then each plugin, also at most once.
 */
#include "platform/app.hpp"

namespace fq {

// services_ and dispatcher_ are declared last, so they are built after the members they take by
// reference. context is kept by reference and must outlive the App.
App::App(const AppContext& context, std::unique_ptr<PathResolver> paths,
         std::unique_ptr<Opener> opener, std::shared_ptr<StateRegistry> state,
         CommandTable commands, CommandTable plugin_commands, std::vector<Plugin> plugins,
         SetupHook setup)
    : context_(context),
      paths_(std::move(paths)),
      opener_(std::move(opener)),
      state_(std::move(state)),
      commands_(std::move(commands)),
      plugin_commands_(std::move(plugin_commands)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      services_(context_, *state_, *paths_, *opener_, runtime_),
      dispatcher_(services_, commands_, plugin_commands_) {}

// shutdown returns at once when it has already run, so an earlier explicit call makes this a
// no-op.
App::~App() { shutdown(); }

std::expected<void, std::string> App::run_setup() {
  if (setup_done_ || !setup_) return {};
  // Marked done before the hook runs, so a failing hook is not run a second time.
  setup_done_ = true;
  return setup_(services_);
}

void App::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  runtime_.stop();
  for (auto& plugin : plugins_)
    if (plugin.shutdown) plugin.shutdown();
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(std::function<void(CommandTable&)> install) {
  install(commands_);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::paths(std::unique_ptr<PathResolver> resolver) {
  paths_ = std::move(resolver);
  return *this;
}

AppBuilder& AppBuilder::opener(std::unique_ptr<Opener> opener) {
  opener_ = std::move(opener);
  return *this;
}

std::unique_ptr<App> AppBuilder::build(const AppContext& context) {
  CommandTable plugin_commands;
  for (auto& plugin : plugins_)
    if (plugin.register_commands) plugin.register_commands(plugin_commands);
  // Defaults are filled only for services not set. The state registry is shared rather than moved,
  // so the builder keeps its handle.
  if (!paths_) paths_ = std::make_unique<XdgPathResolver>(context.identifier);
  if (!opener_) opener_ = std::make_unique<DesktopOpener>();
  return std::make_unique<App>(context, std::move(paths_), std::move(opener_), state_,
                               std::move(commands_), std::move(plugin_commands),
                               std::move(plugins_), std::move(setup_));
}

}  // namespace fq

/*
 * Runs the whole process start. The context is built on a large-stack thread and checked against
 * the bundle identifier, then becomes an App holding plug-ins, shared state, commands and the
 * start-up hook. The data folder's instance lock must be held before the folders are narrowed and
 * the window or serve host runs. Fatal failures print one line and exit with status 101. After the
 * host ends, the app shuts down and, when asked, the process re-executes itself, handing the serve
 * sockets over first.
 */
#include "lib/run.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

#include "account/auth.hpp"
#include "account_data/local_data_state.hpp"
#include "ai/key_switch.hpp"
#include "lib/app_context.hpp"
#include "lib/command_registry.hpp"
#include "lib/setup_app.hpp"
#include "oauth/oauth_wait.hpp"
#include "platform/allocator.hpp"
#include "platform/file_modes.hpp"
#include "platform/instance_lock.hpp"
#include "platform/keychain.hpp"
#include "platform/keychain_access.hpp"
#include "platform/reexec.hpp"
#include "platform/serve_handover.hpp"
#include "restore/backup_folders.hpp"
#include "platform/shell_plugins.hpp"
#include "platform/window_host.hpp"

namespace fq {

namespace {

// _Exit skips destructors and atexit handlers, so std::endl flushes the message first. run checks
// the host's exit code against this same 101.
[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::_Exit(101);
}

// Carries the factory into the thread and the context or exception text back. The thread only
// writes the job, and the caller reads it after pthread_join.
struct ContextJob {
  const ContextFactory* make;
  std::optional<AppContext> context;
  std::string error;
};

// The context embeds the whole interface; it is built on a thread of its own
// with an 8 MiB stack.
AppContext create_context(const ContextFactory& make) {
  ContextJob job{&make, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<ContextJob*>(data);
        pthread_setname_np(pthread_self(), "context");
        try {
          job->context = (*job->make)();
        } catch (const std::exception& e) {
          job->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context)
    fatal("The generated application context failed during creation: " + job.error);
  return std::move(*job.context);
}

// Never returns. The text reexec_self returns is reported as the failure. For the serve host the
// sockets are handed over first, and their descriptors are kept across the exec.
[[noreturn]] void restart_process(char** argv, HostKind kind, const ServeOptions& serve) {
  std::vector<int> keep;
  if (kind == HostKind::Serve) {
    // The page reloads against the same address and key.
    auto handed = hand_over_serve_state(serve);
    if (!handed) fatal("Could not restart Fern Quill: " + handed.error());
    keep = std::move(*handed);
  }
  fatal("Could not restart Fern Quill: " + reexec_self(argv, keep));
}

// Folders an older version made open to other users are narrowed.
void make_data_folders_private(const PathResolver& paths, const fs::path& data_dir) {
  // Failures are only printed: a folder that stays open does not stop the start.
  auto report = [](const std::expected<void, std::string>& done) {
    if (!done) std::cerr << "Could not make a folder private: " << done.error() << std::endl;
  };
  report(make_folder_private(data_dir));
  if (auto backups = backups_dir(paths)) report(make_folder_private(*backups));
}

}  // namespace

std::optional<std::string> identifier_mismatch(const std::string& identifier) {
  if (identifier == kBundleIdentifier) return std::nullopt;
  return fmt::format("Desktop environment and bundle identifier do not match: {} != {}",
                     identifier, kBundleIdentifier);
}

std::unique_ptr<App> build_app(const AppContext& context, const BuildSettings& settings) {
  AppBuilder builder;
  register_plugins(builder);
  builder.plugin(opener_plugin()).plugin(path_plugin()).plugin(webview_plugin());

  // One keychain for the session and the AI keys.
  auto keychain = std::make_shared<KeychainAccess>(KeychainAccess{std::make_shared<SecretServiceKeychain>()});
  builder.manage(keychain);
  // The session store uses the same keychain as the KeychainAccess managed above.
  auto auth = make_auth(settings.account_server_url, settings.account_server_key,
                        std::make_shared<KeychainSessionStore>(keychain->keychain));
  if (!auth) fatal("HTTP client: " + auth.error());
  builder.manage(*auth);
  builder.manage(std::make_shared<OAuthWait>());
  builder.manage(std::make_shared<LocalDataState>());
  builder.manage(std::make_shared<SetAsideKeys>());
  // Copied into shared state, where shell commands such as help_open read site_base_url, so
  // fernquill-serve's --site reaches them.
  builder.manage(std::make_shared<BuildSettings>(settings));

  builder.invoke_handler(register_commands);
  builder.setup(setup_app);
  return builder.build(context);
}

int run(HostKind kind, ServeOptions serve, const ContextFactory& make_context, char** argv,
        const BuildSettings& settings) {
  keep_freed_memory_for_reuse();
  make_created_files_private();
  const AppContext context = create_context(make_context);
  if (auto mismatch = identifier_mismatch(context.identifier)) fatal(*mismatch);

  std::unique_ptr<App> app;
  try {
    app = build_app(context, settings);
  } catch (const std::exception& e) {
    fatal(std::string("error while running the application: ") + e.what());
  }

  // The lock can only be taken after build_app, since the data folder comes from the app's path
  // resolver. A second instance prints the lock's message and exits with 1, not 101.
  auto data_dir = app->services().paths().app_data_dir();
  if (!data_dir) fatal("Failed to setup app: " + data_dir.error());
  auto lock = InstanceLock::acquire(*data_dir);
  if (!lock) {
    std::cerr << lock.error() << std::endl;
    return 1;
  }
  make_data_folders_private(app->services().paths(), *data_dir);

  LoopEnd end = kind == HostKind::Window ? run_window_host(*app) : run_serve_host(*app, serve);
  // A host that ended with 101 exits at once, skipping shutdown and any restart.
  if (end.exit_code == 101) std::_Exit(101);
  app->shutdown();
  if (end.restart) restart_process(argv, kind, serve);
  return end.exit_code;
}

}  // namespace fq

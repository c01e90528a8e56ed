/*
 * Builds a test application over a temporary root folder. It uses an app context made from the
 * fixture assets, a path resolver fixed to that folder, a RecordingOpener the test can inspect,
 * the given build settings, the plug-ins and the real command table. call dispatches a command and
 * blocks on a promise until the dispatcher's callback answers, so async commands behave like plain
 * calls in a test.
 */
#include "support/test_app.hpp"

#include <future>
#include <random>
#include <sys/stat.h>

#include "db/journal_ids.hpp"
#include "lib/app_context.hpp"
#include "lib/build_settings.hpp"
#include "lib/command_registry.hpp"
#include "platform/shell_plugins.hpp"

namespace fq { const EmbeddedAssets& fixture_assets(); }

namespace fq::testing {

TempDir::TempDir() {
  std::random_device rd;
  // Two random numbers joined together give the folder a name unlikely to clash with another
  // test's folder.
  path_ = std::filesystem::temp_directory_path() / ("fq-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload stops removal failures from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat info {};
  // lstat reports a symbolic link's own mode. The 07777 mask keeps the permission bits together
  // with setuid, setgid and sticky; any lstat failure gives 0.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::expected<void, std::string> RecordingOpener::open_url(const std::string& url) {
  // When failure is set, the call fails and nothing is recorded.
  if (!failure.empty()) return std::unexpected(failure);
  opened.push_back(url);
  return {};
}

std::expected<void, std::string> RecordingOpener::reveal(const std::filesystem::path& path) {
  if (!failure.empty()) return std::unexpected(failure);
  revealed.push_back(path);
  return {};
}

const EmbeddedAssets& fixture_assets_table() { return fixture_assets(); }

TestApp::TestApp(std::function<void(AppBuilder&)> extra, BuildSettings settings)
    : context(make_app_context(fixture_assets())) {
  AppBuilder builder;
  auto recording = std::make_unique<RecordingOpener>();
  // The raw pointer is taken before ownership moves into the builder. It stays valid only as long
  // as the built app owns the opener.
  opener = recording.get();
  builder.paths(std::make_unique<FixedPathResolver>(root.path())).opener(std::move(recording));
  builder.manage(std::make_shared<BuildSettings>(std::move(settings)));
  register_plugins(builder);
  builder.plugin(opener_plugin()).plugin(path_plugin()).plugin(webview_plugin());
  builder.invoke_handler(register_commands);
  // extra runs after every default has been registered, so tests can add managed state such as
  // update limits.
  if (extra) extra(builder);
  app = builder.build(context);
}

CommandResult TestApp::call(const std::string& name, Json args) {
  CommandCall c;
  c.name = name;
  c.args = std::move(args);
  return call(std::move(c));
}

CommandResult TestApp::call(CommandCall c) {
  // As a page that opened the journal as it is now, unless the call names a
  // journal; while one is being replaced, as a page that names none.
  if (auto* ids = app->services().state().try_get<JournalIds>(); ids && !c.headers.contains(std::string(kJournalHeader)))
    if (auto now = ids->settled()) c.headers.emplace(kJournalHeader, now->id);
  std::promise<CommandResult> answered;
  auto future = answered.get_future();
  // answered is captured by reference. That is valid because future.get blocks until the callback
  // has set the value, and the callback must run exactly once.
  app->dispatcher().dispatch(std::move(c), [&answered](CommandResult result) {
    answered.set_value(std::move(result));
  });
  return future.get();
}

}  // namespace fq::testing

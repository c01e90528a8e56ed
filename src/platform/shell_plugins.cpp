/*
 * Registers three plugins, each adding named commands to a command table. Every handler reads its
 * arguments through Args, reaches the shell only through Services (folders, opener, host) and
 * answers with a JSON string, ok(), or fail with a message. Path and zoom commands run Sync,
 * reveal runs Async.
 */
#include "platform/shell_plugins.hpp"

#include <filesystem>

#include "platform/path_names.hpp"
#include "platform/utf8_text.hpp"

namespace fq {

namespace {

CommandResult resolve_directory(const CommandCall& call, Services& services) {
  auto directory = Args(call.name, call.args).get<std::string>("directory");
  const PathResolver& paths = services.paths();
  // Starts as an error, so only the four known names replace it; any other name returns before the
  // result is read.
  std::expected<fs::path, std::string> folder = std::unexpected(std::string());
  if (directory == "appData") folder = paths.app_data_dir();
  else if (directory == "home") folder = paths.home_dir();
  else if (directory == "document") folder = paths.documents_dir();
  else if (directory == "download") folder = paths.downloads_dir();
  else return fail("unknown directory: " + shorten_text(directory));
  if (!folder) return fail(folder.error());
  return OrderedJson(folder->string());
}

CommandResult join(const CommandCall& call, Services&) {
  auto parts = Args(call.name, call.args).get<std::vector<std::string>>("paths");
  fs::path joined;
  // With std::filesystem, an absolute part replaces everything joined before it: ["a", "/b"] gives
  // "/b". An empty list gives "".
  for (const auto& part : parts) joined /= part;
  return OrderedJson(joined.string());
}

CommandResult reveal_item_in_dir(const CommandCall& call, Services& services) {
  auto paths = Args(call.name, call.args).get<std::vector<std::string>>("paths");
  // Each path is checked and revealed in order, so a failure stops the loop after earlier paths
  // were already shown.
  for (const auto& path : paths) {
    if (!is_literal_path(path)) return fail("invalid path: " + shorten_text(path));
    if (!fs::path(path).is_absolute()) return fail("not an absolute path: " + shorten_text(path));
    if (auto shown = services.opener().reveal(path); !shown) return fail(shown.error());
  }
  return ok();
}

CommandResult set_webview_zoom(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  auto label = args.get_optional<std::string>("label").value_or("main");
  auto value = args.get<double>("value");
  // The negated form also rejects NaN, because every comparison with NaN is false.
  if (!(value > 0.0 && value <= 10.0)) return fail("invalid zoom factor");
  Host* host = services.host();
  // There is no host before one attaches or after it detaches. The browser host accepts any zoom
  // and leaves it to the page.
  if (host == nullptr) return fail("no web view");
  if (auto zoomed = host->set_zoom(label, value); !zoomed) return fail(zoomed.error());
  return ok();
}

}  // namespace

Plugin path_plugin() {
  return {"path", [](CommandTable& table) {
            table.add("plugin:path|resolve_directory", CommandMode::Sync, resolve_directory);
            table.add("plugin:path|join", CommandMode::Sync, join);
          }, nullptr};
}

Plugin opener_plugin() {
  return {"opener", [](CommandTable& table) {
            table.add("plugin:opener|reveal_item_in_dir", CommandMode::Async, reveal_item_in_dir);
          }, nullptr};
}

Plugin webview_plugin() {
  return {"webview", [](CommandTable& table) {
            table.add("plugin:webview|set_webview_zoom", CommandMode::Sync, set_webview_zoom);
          }, nullptr};
}

}  // namespace fq

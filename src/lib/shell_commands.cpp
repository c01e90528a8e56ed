// The shell's own commands: app_info, help_open and local_data_restart.
#include <filesystem>
#include <fmt/format.h>

#include "lib/build_settings.hpp"
#include "lib/help_open.hpp"
#include "platform/services.hpp"
#include "platform/utf8_text.hpp"

namespace fq {

namespace {

// One path part: 1 to 40 characters, each a lower-case letter, a digit or '-'.
bool docs_segment(std::string_view segment) {
  if (segment.empty() || segment.size() > 40) return false;
  for (char c : segment)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Accepts "privacy", "terms", "docs", "docs/<part>" and "docs/<part>/<part>". "docs/a/b/c" fails
// because its second part then holds a slash.
bool docs_page(std::string_view checked) {
  if (checked == "privacy" || checked == "terms" || checked == "docs") return true;
  if (!checked.starts_with("docs/")) return false;
  std::string_view rest = checked.substr(5);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return docs_segment(rest);
  return docs_segment(rest.substr(0, slash)) && docs_segment(rest.substr(slash + 1));
}

CommandResult app_info(const CommandCall&, Services& services) {
  OrderedJson info = OrderedJson::object();
  info["version"] = services.context().version;
  // env is always "production", whichever servers the build settings point at.
  info["env"] = "production";
  return info;
}

CommandResult help_open(const CommandCall& call, Services& services) {
  auto path = Args(call.name, call.args).get<std::string>("path");
  // Uses the BuildSettings that build_app placed in shared state.
  auto url = help_page_url(services.state().get<BuildSettings>().site_base_url, path);
  if (!url) return fail(url.error());
  if (auto opened = services.opener().open_url(*url); !opened) return fail(opened.error());
  return ok();
}

CommandResult local_data_restart(const CommandCall&, Services& services) {
  // With no host nothing restarts, yet the call still answers ok.
  if (Host* host = services.host()) host->request_restart();
  return ok();  // not answered: the table marks the command as never answering
}

}  // namespace

std::expected<std::string, std::string> help_page_url(std::string_view site_base_url,
                                                      std::string_view path) {
  // An "id/" prefix is stripped only for the check and kept in the URL: "id/docs/start" opens
  // "<site>/id/docs/start".
  std::string_view checked = path.starts_with("id/") ? path.substr(3) : path;
  if (!docs_page(checked)) return std::unexpected(fmt::format("not a docs page: {}", shorten_text(path)));
  // The base URL is joined with one "/", so a base ending in "/" gives a doubled slash.
  return fmt::format("{}/{}", site_base_url, path);
}

void register_shell_commands(CommandTable& table) {
  table.add("app_info", CommandMode::Sync, app_info);
  table.add("help_open", CommandMode::Async, help_open);  // waits for the opener: never on the main thread
  // Registered as never answering, matching local_data_restart, whose process restarts instead.
  table.add("local_data_restart", CommandMode::Sync, local_data_restart, /*answers=*/false);
}

}  // namespace fq

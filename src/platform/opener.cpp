#include "platform/opener.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include "platform/file_modes.hpp"

namespace fq {

namespace fs = std::filesystem;

std::expected<void, std::string> start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(std::string("Nothing to run."));
  std::vector<gchar*> args;
  for (const auto& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  // Read now: the child may call nothing that allocates or locks.
  mode_t mask = user_umask();
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice: the program is
  // reparented and reaped by the system, and only a failed exec is reported.
  const gboolean started = g_spawn_async(
      nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH,
      [](gpointer data) { ::umask(*static_cast<mode_t*>(data)); }, &mask, nullptr, &error);
  if (!started) {
    std::string message = fmt::format("Could not run {}: {}", argv[0], error ? error->message : "unknown error");
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

std::expected<RevealTarget, std::string> reveal_target(const fs::path& path) {
  std::error_code ec;
  fs::path item = fs::canonical(path, ec);
  if (ec) return std::unexpected(fmt::format("Could not show {}: {}", path.string(), ec.message()));
  fs::path folder = item.has_parent_path() ? item.parent_path() : item;
  if (!fs::is_directory(folder, ec))
    return std::unexpected(fmt::format("Could not show {}: its folder is not a folder", path.string()));
  return RevealTarget{std::move(item), std::move(folder)};
}

namespace {

bool on_path(const char* program) {
  gchar* found = g_find_program_in_path(program);
  bool exists = found != nullptr;
  g_free(found);
  return exists;
}

std::expected<void, std::string> open_target(const std::string& target) {
  // A target that looks like an option would be read as one by the opener.
  if (target.empty() || target.front() == '-')
    return std::unexpected(fmt::format("Refusing to open {}", target));
  if (on_path("xdg-open")) return start_program({"xdg-open", target});
  if (on_path("gio")) return start_program({"gio", "open", "--", target});
  return std::unexpected(std::string("No opener program (xdg-open or gio) was found."));
}

bool show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

std::expected<void, std::string> DesktopOpener::open_url(const std::string& url) {
  return open_target(url);
}

std::expected<void, std::string> DesktopOpener::reveal(const fs::path& path) {
  auto target = reveal_target(path);
  if (!target) return std::unexpected(target.error());
  gchar* uri = g_filename_to_uri(target->item.c_str(), nullptr, nullptr);
  if (uri != nullptr) {
    bool shown = show_items(uri);
    g_free(uri);
    if (shown) return {};
  }
  return open_target(target->folder.string());
}

}  // namespace fq

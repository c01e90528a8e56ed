#include "platform/opener.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fq {

std::expected<void, std::string> run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::unexpected(fmt::format("Could not run {}: {}", argv[0], std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(fmt::format("Could not wait for {}", argv[0]));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return std::unexpected(fmt::format("{} exited with status {}", argv[0], WEXITSTATUS(status)));
  return std::unexpected(fmt::format("{} was stopped by a signal", argv[0]));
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
  if (on_path("xdg-open")) return run_and_wait({"xdg-open", target});
  if (on_path("gio")) return run_and_wait({"gio", "open", "--", target});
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

std::expected<void, std::string> DesktopOpener::reveal(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri != nullptr) {
    bool shown = show_items(uri);
    g_free(uri);
    if (shown) return {};
  }
  return open_target(path.parent_path().string());
}

}  // namespace fq

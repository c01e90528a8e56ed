/*
 * Resolves the XDG folders. Each method other than home_dir starts from the home folder, which
 * comes from HOME or else the password database. Documents and Downloads come from a usable
 * user-dirs.dirs entry when there is one, and otherwise from a fixed name under home. A failure
 * travels as the error string of std::expected.
 */
#include "platform/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace fq {

namespace {

std::expected<fs::path, std::string> env_dir(const char* name) {
  const char* value = std::getenv(name);
  // A relative or empty value counts as unset, so HOME="" falls through to the password database.
  if (value != nullptr && value[0] == '/') return fs::path(value);
  return std::unexpected(std::string(name) + " is not set");
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/Documents" form).
std::optional<fs::path> user_dir(const fs::path& home, std::string_view name) {
  fs::path config = [&] {
    auto xdg = env_dir("XDG_CONFIG_HOME");
    return xdg ? *xdg : home / ".config";
  }();
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = "XDG_" + std::string(name) + "_DIR=\"";
  while (std::getline(in, line)) {
    // An empty line fails the prefix test first, so back() is never called on it.
    if (!line.starts_with(prefix) || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // For "$HOME/Documents", substr(5) leaves "/Documents", and relative_path drops the leading
    // slash so the result is home/Documents rather than a path that replaces home.
    if (value.starts_with("$HOME")) return home / fs::path(value.substr(5)).relative_path();
    // Any other relative value is skipped and the search goes on with the next line.
    if (value.starts_with("/")) return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::expected<fs::path, std::string> XdgPathResolver::home_dir() const {
  if (auto home = env_dir("HOME")) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return fs::path(pw->pw_dir);
  return std::unexpected(std::string("The home folder could not be found."));
}

std::expected<fs::path, std::string> XdgPathResolver::app_data_dir() const {
  if (auto data = env_dir("XDG_DATA_HOME")) return *data / identifier_;
  auto home = home_dir();
  if (!home) return home;
  return *home / ".local" / "share" / identifier_;
}

std::expected<fs::path, std::string> XdgPathResolver::documents_dir() const {
  auto home = home_dir();
  if (!home) return home;
  return user_dir(*home, "DOCUMENTS").value_or(*home / "Documents");
}

std::expected<fs::path, std::string> XdgPathResolver::downloads_dir() const {
  auto home = home_dir();
  if (!home) return home;
  return user_dir(*home, "DOWNLOAD").value_or(*home / "Downloads");
}

}  // namespace fq

#include "platform/file_modes.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace fq {

namespace fs = std::filesystem;

namespace {

std::atomic<int> started_umask{-1};

// Read without setting it: umask() alone would open a window in which other
// threads create files with the wrong mode.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

}  // namespace

void make_created_files_private() {
  const mode_t before = ::umask(077);
  int expected = -1;
  started_umask.compare_exchange_strong(expected, static_cast<int>(before));
}

mode_t user_umask() {
  const int saved = started_umask.load();
  return saved >= 0 ? static_cast<mode_t>(saved) : current_umask();
}

std::expected<void, std::string> make_folder_private(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.string() + ": not a folder");
  if ((info.st_mode & 077) == 0) return {};
  if (::chmod(folder.c_str(), info.st_mode & 0700) != 0)
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  return {};
}

std::expected<void, std::string> create_user_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  const mode_t mode = 0777 & ~user_umask();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by someone else: theirs as it is
      return std::unexpected(it->string() + ": " + std::strerror(errno));
    }
    // mkdir applies the program's own umask; the user's folder gets the user's.
    if (::chmod(it->c_str(), mode) != 0) return std::unexpected(it->string() + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace fq

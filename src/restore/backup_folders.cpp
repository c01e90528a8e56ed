#include "restore/backup_folders.hpp"

#include <sys/stat.h>

#include "account_data/account_id.hpp"

namespace fq {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> backups_dir(const PathResolver& paths) {
  auto home = paths.home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / "Documents" / "Fern Quill Backups";
}

std::optional<std::string> read_data_owner(const PathResolver& paths) {
  auto data = paths.app_data_dir();
  if (!data) return std::nullopt;
  return read_account_id_file(*data / "account-owner");
}

bool backup_owner_matches(const fs::path& folder, const std::optional<std::string>& owner) {
  return read_account_marker(folder) == owner;
}

fs::path unique_backup_path(const fs::path& backups, const std::string& name) {
  fs::path candidate = backups / name;
  std::error_code ec;
  for (int n = 2; fs::exists(candidate, ec); ++n)
    candidate = backups / (name + " (" + std::to_string(n) + ")");
  return candidate;
}

std::expected<std::uint64_t, std::string> copy_folder(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(ec.message());
  std::uint64_t copied = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::directory_entry& entry = *it;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return std::unexpected(ec.message());
    const fs::path name = entry.path().filename();
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      auto inner = copy_folder(entry.path(), target / name);
      if (!inner) return inner;
      copied += *inner;
      continue;
    }
    fs::copy_file(entry.path(), target / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(ec.message());
    copied += fs::file_size(target / name, ec);
    ec.clear();
  }
  if (ec) return std::unexpected(ec.message());
  return copied;
}

std::uint64_t folder_size(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::file_status status = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_directory(status)) {
      total += folder_size(it->path());
    } else if (fs::is_symlink(status)) {
      // The link's own size, as lstat reports it.
      struct stat info;
      if (::lstat(it->path().c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
    } else {
      auto size = fs::file_size(it->path(), ec);
      if (!ec) total += size;
      ec.clear();
    }
  }
  return total;
}

std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    size_t extra = 0;
    bool good = true;
    if (c < 0x80) extra = 0;
    else if ((c >> 5) == 0x6) extra = 1;
    else if ((c >> 4) == 0xe) extra = 2;
    else if ((c >> 3) == 0x1e) extra = 3;
    else good = false;
    if (good && i + extra >= raw.size() && extra > 0) good = false;
    for (size_t k = 1; good && k <= extra; ++k)
      good = (static_cast<unsigned char>(raw[i + k]) >> 6) == 0x2;
    if (good) {
      out.append(raw, i, extra + 1);
      i += extra + 1;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace fq

/*
 * Finds the backups folder and the data's owner, and runs a backup's life cycle. A backup is made
 * under a hidden ".in-progress-<uuid> <name>" folder, name_when_complete reads the name back,
 * complete_backup renames the folder to the first free name, and remove_backups_in_progress sweeps
 * up leftovers. folder_in_backups accepts an interface path only when it resolves to a direct
 * child of the backups folder. copy_folder and folder_size walk trees without following symbolic
 * links, and path_text makes paths printable as UTF-8.
 */
#include "restore/backup_folders.hpp"

#include <sys/stat.h>

#include "account_data/account_id.hpp"
#include "platform/file_copy.hpp"
#include "platform/new_file.hpp"
#include "platform/path_names.hpp"
#include "platform/random_id.hpp"

namespace fq {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> backups_dir(const PathResolver& paths) {
  auto home = paths.home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / "Documents" / "Fern Quill Backups";
}

std::optional<std::string> read_data_owner(const PathResolver& paths) {
  auto data = paths.app_data_dir();
  // An unknown data folder gives no owner, so it matches only ownerless backups.
  if (!data) return std::nullopt;
  return read_account_id_file(*data / "account-owner");
}

bool backup_owner_matches(const fs::path& folder, const std::optional<std::string>& owner) {
  // Optional equality: both empty, or both holding the same id.
  return read_account_marker(folder) == owner;
}

namespace {

constexpr std::string_view kInProgress = ".in-progress-";
// Length of a textual UUID with its four hyphens.
constexpr std::size_t kUuidLength = 36;

}  // namespace

std::expected<fs::path, std::string> create_backup_in_progress(const fs::path& backups, const std::string& name) {
  // The random UUID keeps two backups with the same name from sharing an in-progress folder.
  const fs::path folder = backups / (std::string(kInProgress) + random_uuid_v4() + " " + name);
  std::error_code ec;
  fs::create_directories(backups, ec);
  // create_directory returns false without an error when the folder exists. That case is turned
  // into file_exists, so an existing folder is never reused.
  if (!ec && !fs::create_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
  if (ec) return std::unexpected(ec.message());
  return folder;
}

std::optional<std::string> name_when_complete(const fs::path& folder) {
  const std::string file_name = folder.filename().native();
  std::string_view name = file_name;
  if (!name.starts_with(kInProgress)) return std::nullopt;
  name.remove_prefix(kInProgress.size());
  // At least one character must follow "<uuid> ". For example, ".in-progress-<36-char uuid>
  // weekly" gives "weekly".
  if (name.size() <= kUuidLength + 1 || !is_uuid_text(name.substr(0, kUuidLength)) || name[kUuidLength] != ' ')
    return std::nullopt;
  return std::string(name.substr(kUuidLength + 1));
}

std::expected<fs::path, std::string> complete_backup(const fs::path& folder) {
  const auto name = name_when_complete(folder);
  if (!name) return std::unexpected(std::string("not a backup in progress"));
  const fs::path backups = folder.parent_path();
  // Any result other than Written moves on to the next number. For example, if "weekly" is taken,
  // the next try is "weekly (2)". A file-system error ends the loop.
  for (int n = 1;; ++n) {
    const fs::path target = backups / (n == 1 ? *name : *name + " (" + std::to_string(n) + ")");
    auto renamed = rename_to_new(folder, target);
    if (!renamed) return std::unexpected(renamed.error().message());
    if (*renamed == NewFile::Written) return target;
  }
}

void remove_backups_in_progress(const fs::path& backups) {
  std::error_code ec;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    if (!name_when_complete(it->path())) continue;
    std::error_code entry_ec;
    fs::remove_all(it->path(), entry_ec);  // a link is removed, not followed
  }
}

std::expected<fs::path, FolderPlace> folder_in_backups(const std::string& folder, const fs::path& canonical_backups) {
  // A NUL would end the path early, at another folder than the one named.
  if (!folder.empty() && !is_literal_path(folder)) return std::unexpected(FolderPlace::Outside);
  std::error_code ec;
  // canonical resolves links and "..", so a link inside the backups folder that points elsewhere
  // comes out as Outside. An empty path is reported Missing.
  fs::path canonical = fs::canonical(folder, ec);
  if (ec || folder.empty()) return std::unexpected(FolderPlace::Missing);
  // Only a direct child counts, so the backups folder itself and nested folders are refused. The
  // root check matters because the root's parent is the root. canonical_backups must already be
  // canonical for this comparison.
  if (!canonical.has_parent_path() || canonical == canonical.root_path() || canonical.parent_path() != canonical_backups)
    return std::unexpected(FolderPlace::Outside);
  return canonical;
}

std::expected<std::uint64_t, std::string> copy_folder(const fs::path& source, const fs::path& target, bool link_files) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(ec.message());
  std::uint64_t copied = 0;
  // A failed increment yields the end iterator, so its error is caught by the check after the
  // loop. The first error leaves the target partly copied.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const fs::directory_entry& entry = *it;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return std::unexpected(ec.message());
    const fs::path name = entry.path().filename();
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      auto inner = copy_folder(entry.path(), target / name, link_files);
      if (!inner) return inner;
      copied += *inner;
      continue;
    }
    auto file = link_files ? link_or_copy_file(entry.path(), target / name) : copy_file_contents(entry.path(), target / name);
    if (!file) return std::unexpected(file.error().error.message());
    copied += *file;
  }
  if (ec) return std::unexpected(ec.message());
  return copied;
}

std::uint64_t folder_size(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // Errors are skipped rather than reported: an unreadable folder adds 0.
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

// Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx take 0 to 3 continuation bytes, each of the
// form 10xxxxxx. A byte that starts no valid sequence becomes U+FFFD, and decoding moves on by one
// byte. For example, "a\xFFb" gives "a", U+FFFD, "b".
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
    // Too few bytes remain: a lone 0xC3 at the end is replaced.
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

#include "platform/new_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq {

namespace {

// Creates `path` exclusively and writes everything; the errno of the first
// failure, with the file closed and removed again.
int create_and_write(const std::filesystem::path& path, std::string_view contents, mode_t mode, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // The file is ours alone (exclusively created): what failed half-way goes.
  auto failed = [&](int error, bool open) {
    if (open) ::close(fd);
    ::unlink(path.c_str());
    return error;
  };
  if (mode != 0600 && ::fchmod(fd, mode) != 0) return failed(errno, true);
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno, true);
    }
    written += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) return failed(errno, true);
  if (::close(fd) != 0) return failed(errno, false);
  return 0;
}

}  // namespace

std::expected<NewFile, std::string> write_new_file(const std::filesystem::path& path,
                                                   std::string_view contents, mode_t mode) {
  const int error = create_and_write(path, contents, mode, false);
  if (error == EEXIST) return NewFile::Taken;
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  return NewFile::Written;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents,
                                              mode_t mode) {
  auto failure = [&](int error) { return std::unexpected(path.string() + ": " + std::strerror(error)); };
  std::filesystem::path partial = path;
  partial += ".partial";
  // Left by a write that a kill cut short; never the file itself.
  if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return failure(errno);
  if (const int error = create_and_write(partial, contents, mode, true)) return failure(error);
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    return failure(error);
  }
  // The rename survives a power cut only once the folder is on disk. The new
  // file is in place either way, so a failed sync is not the caller's failure.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<NewFile, std::error_code> rename_to_new(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return NewFile::Written;
  if (errno == EEXIST) return NewFile::Taken;
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(std::error_code(errno, std::generic_category()));
  // A file system without no-replace renames: look first.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return NewFile::Taken;
  std::filesystem::rename(from, to, ec);
  if (ec) return std::unexpected(ec);
  return NewFile::Written;
}

}  // namespace fq

#include "platform/new_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fq {

std::expected<NewFile, std::string> write_new_file(const std::filesystem::path& path,
                                                   std::string_view contents, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::Taken;
    return std::unexpected(std::string(std::strerror(errno)));
  }
  // The file is ours alone (exclusively created): what failed half-way goes.
  auto failed = [&](int error, bool open) -> std::expected<NewFile, std::string> {
    if (open) ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(std::string(std::strerror(error)));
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
  if (::close(fd) != 0) return failed(errno, false);
  return NewFile::Written;
}

}  // namespace fq

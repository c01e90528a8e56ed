/*
 * Takes an exclusive, non-waiting flock on .instance-lock in the data folder and holds it as long
 * as the InstanceLock lives. Closing the descriptor in the destructor releases it. A move hands
 * the descriptor over and leaves -1, so only one object closes it.
 */
#include "platform/instance_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fq {

std::expected<InstanceLock, std::string> InstanceLock::acquire(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected("Could not create " + data_dir.string() + ": " + ec.message());
  // O_CLOEXEC: a restart re-executes this process and takes the lock afresh.
  int fd = ::open((data_dir / ".instance-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(std::string("Could not open the instance lock: ") + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another process already holds the lock.
    if (error == EWOULDBLOCK) return std::unexpected(std::string("Fern Quill is already running."));
    return std::unexpected(std::string("Could not take the instance lock: ") + std::strerror(error));
  }
  return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace fq

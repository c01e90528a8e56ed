#include "platform/reexec.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fq {

std::string reexec_self(char** argv, const std::vector<int>& keep) {
  // Sockets and files the libraries opened without close-on-exec would live on
  // in the new image, unserved: a browser's kept-alive connection would hang.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  for (int fd : keep)
    if (::fcntl(fd, F_SETFD, 0) != 0) return std::string("Could not keep a descriptor open: ") + std::strerror(errno);
  execv("/proc/self/exe", argv);
  return std::strerror(errno);
}

}  // namespace fq

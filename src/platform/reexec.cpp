#include "platform/reexec.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace fq {

std::string reexec_self(char** argv) {
  // Sockets and files the libraries opened without close-on-exec would live on
  // in the new image, unserved: a browser's kept-alive connection would hang.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execv("/proc/self/exe", argv);
  return std::strerror(errno);
}

}  // namespace fq

#include "platform/serve_handover.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fq {

namespace {

constexpr const char* kListenFd = "FERNQUILL_SERVE_LISTEN_FD";
constexpr const char* kKeyFd = "FERNQUILL_SERVE_KEY_FD";
constexpr std::size_t kMaxKey = 256;

std::optional<int> descriptor(const std::string& text) {
  int fd = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 3) return std::nullopt;
  return fd;
}

std::string errno_text() { return std::strerror(errno); }

bool loopback_listener(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  if (address.sin_family != AF_INET || address.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return false;
  int listening = 0;
  length = sizeof listening;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening == 1;
}

std::expected<std::string, std::string> read_key(int fd) {
  std::string key;
  char chunk[kMaxKey];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("Could not read the key handed over by the restart: " + errno_text());
    if (n == 0) break;
    key.append(chunk, static_cast<std::size_t>(n));
    if (key.size() > kMaxKey) return std::unexpected(std::string("The key handed over by the restart is too long."));
  }
  return key;
}

}  // namespace

std::expected<std::vector<int>, std::string> hand_over_serve_state(const ServeOptions& options) {
  if (options.listen_fd < 0) return std::unexpected(std::string("the listening socket was not kept"));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected("Could not hand over the key: " + errno_text());
  // The key is far smaller than a pipe's buffer: the write never waits for a reader.
  std::size_t written = 0;
  while (written < options.key.size()) {
    const ssize_t n = ::write(pipe_fds[1], options.key.data() + written, options.key.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = errno_text();
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      return std::unexpected("Could not hand over the key: " + error);
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(pipe_fds[1]);
  ::setenv(kListenFd, std::to_string(options.listen_fd).c_str(), 1);
  ::setenv(kKeyFd, std::to_string(pipe_fds[0]).c_str(), 1);
  return std::vector<int>{options.listen_fd, pipe_fds[0]};
}

std::expected<void, std::string> take_over_serve_state(ServeOptions& options) {
  const char* listen_value = std::getenv(kListenFd);
  const char* key_value = std::getenv(kKeyFd);
  if (listen_value == nullptr && key_value == nullptr) return {};
  const std::string listen_text = listen_value ? listen_value : "";
  const std::string key_text = key_value ? key_value : "";
  ::unsetenv(kListenFd);
  ::unsetenv(kKeyFd);

  const auto listen_fd = descriptor(listen_text);
  const auto key_fd = descriptor(key_text);
  if (!listen_fd || !key_fd) return std::unexpected(std::string("The restart handed over an incomplete state."));
  auto key = read_key(*key_fd);
  ::close(*key_fd);
  if (!key) return std::unexpected(key.error());
  if (key->empty()) return std::unexpected(std::string("The restart handed over no key."));
  if (!loopback_listener(*listen_fd))
    return std::unexpected(std::string("The restart handed over no listening socket on 127.0.0.1."));
  // Kept open for us only: children of this image do not inherit it.
  ::fcntl(*listen_fd, F_SETFD, FD_CLOEXEC);
  options.listen_fd = *listen_fd;
  options.key = std::move(*key);
  return {};
}

}  // namespace fq

/*
 * Carries the browser host across a re-exec of itself. Before the exec, hand_over_serve_state
 * writes the label and key into a pipe and names the pipe and the listening sockets in two
 * environment variables. After the exec, take_over_serve_state clears those variables, reads the
 * pipe, checks that the sockets listen on one loopback port, and fills ServeOptions. The vector it
 * returns lists the descriptors that must survive the exec. When neither variable is set, the run
 * is a fresh start and the options stay as they are.
 */
#include "platform/serve_handover.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace fq {

namespace {

constexpr const char* kListenFds = "FERNQUILL_SERVE_LISTEN_FDS";
constexpr const char* kStateFd = "FERNQUILL_SERVE_STATE_FD";
constexpr std::size_t kMaxState = 512;

std::optional<int> descriptor(std::string_view text) {
  int fd = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  // Descriptors 0 to 2 are refused, and so is text with trailing characters: "7" gives 7, while
  // "7x" and "2" give nothing.
  if (ec != std::errc() || end != text.data() + text.size() || fd < 3) return std::nullopt;
  return fd;
}

std::string errno_text() { return std::strerror(errno); }

struct Listening {
  int family;
  std::uint16_t port;
};

// A listening TCP socket on 127.0.0.1 or [::1], and nothing else.
std::optional<Listening> loopback_listener(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  std::optional<Listening> found;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (v4.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) found = Listening{AF_INET, ntohs(v4.sin_port)};
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) found = Listening{AF_INET6, ntohs(v6.sin6_port)};
  }
  int listening = 0;
  length = sizeof listening;
  // SO_ACCEPTCONN reads 1 only for a socket in the listening state, so a bound or connected socket
  // is refused.
  if (!found || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 1)
    return std::nullopt;
  return found;
}

// One socket per loopback family, 127.0.0.1 among them, all on one port.
bool one_loopback_port(const std::vector<int>& fds) {
  std::optional<std::uint16_t> port;
  bool v4 = false, v6 = false;
  for (int fd : fds) {
    auto listening = loopback_listener(fd);
    if (!listening || (port && *port != listening->port)) return false;
    bool& seen = listening->family == AF_INET ? v4 : v6;
    if (seen) return false;
    seen = true;
    port = listening->port;
  }
  // An IPv6 socket alone is refused, and so is an empty list.
  return v4;
}

std::expected<std::string, std::string> read_all(int fd) {
  std::string text;
  char chunk[kMaxState];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("Could not read the state handed over by the restart: " + errno_text());
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // State of exactly 512 bytes passes; a 513th byte fails after the next append.
    if (text.size() > kMaxState) return std::unexpected(std::string("The state handed over by the restart is too long."));
  }
  return text;
}

}  // namespace

std::expected<std::vector<int>, std::string> hand_over_serve_state(const ServeOptions& options) {
  if (options.listen_fds.empty()) return std::unexpected(std::string("the listening sockets were not kept"));
  int pipe_fds[2];
  // Both ends start as close-on-exec; the read end is returned in the keep list, so the caller can
  // clear that flag for the exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected("Could not hand over the key: " + errno_text());
  // Far smaller than a pipe's buffer: the write never waits for a reader.
  const std::string state = options.label + "\n" + options.key;
  std::size_t written = 0;
  while (written < state.size()) {
    const ssize_t n = ::write(pipe_fds[1], state.data() + written, state.size() - written);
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
  std::string fds;
  // The descriptors are joined with commas, for example "3,4".
  for (int fd : options.listen_fds) fds += (fds.empty() ? "" : ",") + std::to_string(fd);
  ::setenv(kListenFds, fds.c_str(), 1);
  ::setenv(kStateFd, std::to_string(pipe_fds[0]).c_str(), 1);
  // The write end was closed above, so after the state the new image reads end of file instead of
  // waiting.
  std::vector<int> keep = options.listen_fds;
  keep.push_back(pipe_fds[0]);
  return keep;
}

std::expected<void, std::string> take_over_serve_state(ServeOptions& options) {
  const char* listen_value = std::getenv(kListenFds);
  const char* state_value = std::getenv(kStateFd);
  if (listen_value == nullptr && state_value == nullptr) return {};
  // If only one of the two variables is set, it still counts as a handover and fails as
  // incomplete. Both variables are removed before parsing, so a failed takeover does not pass them
  // on to a later exec.
  const std::string listen_text = listen_value ? listen_value : "";
  const std::string state_text = state_value ? state_value : "";
  ::unsetenv(kListenFds);
  ::unsetenv(kStateFd);

  std::vector<int> listen_fds;
  for (std::string_view rest = listen_text; !rest.empty();) {
    const auto comma = rest.find(',');
    auto fd = descriptor(rest.substr(0, comma));
    if (!fd) return std::unexpected(std::string("The restart handed over an incomplete state."));
    listen_fds.push_back(*fd);
    // An empty piece, as in "3,,4" or ",3", fails descriptor and refuses the whole state; a single
    // trailing comma ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  const auto state_fd = descriptor(state_text);
  if (listen_fds.empty() || !state_fd) return std::unexpected(std::string("The restart handed over an incomplete state."));
  // The pipe is closed whether or not the read succeeded.
  auto state = read_all(*state_fd);
  ::close(*state_fd);
  if (!state) return std::unexpected(state.error());
  const auto newline = state->find('\n');
  // Label and key must both be non-empty, so "\nkey", "label\n" and text without a newline are
  // refused.
  if (newline == std::string::npos || newline == 0 || newline + 1 == state->size())
    return std::unexpected(std::string("The restart handed over no key."));
  if (!one_loopback_port(listen_fds))
    return std::unexpected(std::string("The restart handed over no listening sockets on the loopback port."));
  // Kept open for us only: children of this image do not inherit them.
  for (int fd : listen_fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  options.listen_fds = std::move(listen_fds);
  // For "abc\nk1" the label is "abc" and the key is "k1"; any later newline stays in the key.
  options.label = state->substr(0, newline);
  options.key = state->substr(newline + 1);
  return {};
}

}  // namespace fq

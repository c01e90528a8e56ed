/*
 * Binds a TCP listener to the loopback address on a port the system picks and waits on it with
 * poll, alongside an eventfd wake-up signal. Each accepted socket goes to a connection object that
 * owns and closes its descriptor. The signal's counter is only ever increased, so once notified it
 * stays readable and every later wait ends at once. Failures come back as the strerror text of
 * errno.
 */
#include "platform/loopback_listener.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fq {

namespace {

std::string system_error() { return std::strerror(errno); }

}  // namespace

// Non-blocking, so notify never waits on a full counter, and close-on-exec, so spawned programs do
// not inherit it. If eventfd fails, fd_ is -1, which poll ignores, so notified() then reports
// false.
WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::notify() {
  std::uint64_t one = 1;
  // The counter is never read back: once given, the signal stays given.
  [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

bool WakeSignal::notified() const {
  pollfd p{fd_, POLLIN, 0};
  // A zero timeout makes this a check, not a wait.
  return ::poll(&p, 1, 0) > 0;
}

LoopbackConnection::~LoopbackConnection() { ::close(fd_); }

std::string LoopbackConnection::read_once(std::size_t limit, std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  // An empty result stands for a time-out, a poll error, a closed peer (recv 0) and a recv error
  // alike, so callers cannot tell these apart.
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return {};
  std::string bytes(limit, '\0');
  ssize_t got = ::recv(fd_, bytes.data(), bytes.size(), 0);
  if (got <= 0) return {};
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

bool LoopbackConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; partial
    // sends loop on the remainder.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void LoopbackConnection::shutdown_sending() { ::shutdown(fd_, SHUT_WR); }

std::expected<std::unique_ptr<LoopbackListener>, std::string> LoopbackListener::bind() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(system_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // errno is saved before close, which may overwrite it.
    std::string error = system_error();
    ::close(fd);
    return std::unexpected(error);
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string error = system_error();
    ::close(fd);
    return std::unexpected(error);
  }
  return std::unique_ptr<LoopbackListener>(new LoopbackListener(fd, ntohs(address.sin_port)));
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

std::expected<WaitEnd, std::string> LoopbackListener::wait(std::chrono::steady_clock::time_point deadline,
                                                           const WakeSignal& signal) {
  for (;;) {
    // The signal is checked before the clock, so a signal given earlier wins even after the
    // deadline has passed.
    if (signal.notified()) return WaitEnd::Signalled;
    // duration_cast truncates, so 3.7 ms left gives 3. poll then waits 4 ms (left + 1) and wakes
    // after the deadline rather than just before it. Waits longer than 60 s are split into 60 s
    // rounds that re-check the clock.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WaitEnd::TimedOut;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {signal.fd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error());
    }
    // Checked before the listener, so the signal wins when a connection is also waiting.
    if (fds[1].revents & POLLIN) return WaitEnd::Signalled;
    if (fds[0].revents & POLLIN) return WaitEnd::Connection;
  }
}

std::expected<std::unique_ptr<LoopbackConnection>, std::string> LoopbackListener::accept() {
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error());
  return std::make_unique<LoopbackConnection>(fd);
}

}  // namespace fq

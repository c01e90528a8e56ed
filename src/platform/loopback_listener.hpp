#pragma once
// A TCP listener on 127.0.0.1 for one browser round trip, and a wake-up
// signal that a wait on it can watch. A signal given before the wait is kept.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace fq {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  void notify();
  bool notified() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class LoopbackConnection {
 public:
  explicit LoopbackConnection(int fd) : fd_(fd) {}
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  // One read of at most `limit` bytes within `wait`; nothing on failure or time-out.
  std::string read_once(std::size_t limit, std::chrono::milliseconds wait);
  bool write_all(std::string_view bytes);
  void shutdown_sending();

 private:
  int fd_;
};

enum class WaitEnd { Connection, TimedOut, Signalled };

class LoopbackListener {
 public:
  // Bound to 127.0.0.1 on a port the system picks.
  static std::expected<std::unique_ptr<LoopbackListener>, std::string> bind();
  ~LoopbackListener();
  std::uint16_t port() const { return port_; }

  // Waits until `deadline` for a connection or the signal.
  std::expected<WaitEnd, std::string> wait(std::chrono::steady_clock::time_point deadline, const WakeSignal& signal);
  std::expected<std::unique_ptr<LoopbackConnection>, std::string> accept();

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

}  // namespace fq

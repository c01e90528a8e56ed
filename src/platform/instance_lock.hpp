#pragma once
// One running instance per data folder: a second one would run the start-up
// hook (moves, switches, backups) under a live journal.
#include <expected>
#include <filesystem>
#include <string>

namespace fq {

class InstanceLock {
 public:
  // Takes the lock without waiting; the error says why it could not.
  static std::expected<InstanceLock, std::string> acquire(const std::filesystem::path& data_dir);
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace fq

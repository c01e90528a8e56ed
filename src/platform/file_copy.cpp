#include "platform/file_copy.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fq {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, for the error a write-back may report only here.
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : last_error();
  }

 private:
  int fd_;
};

}  // namespace

bool is_disk_full(const std::error_code& error) {
  return error == std::errc::no_space_on_device || error.value() == EDQUOT;
}

std::expected<std::uint64_t, CopyFailure> copy_file_contents(const std::filesystem::path& from,
                                                             const std::filesystem::path& to) {
  using Side = CopyFailure::Side;
  // Not blocking: a pipe is refused below instead of waiting for a writer.
  Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(CopyFailure{Side::Read, last_error()});
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return std::unexpected(CopyFailure{Side::Read, last_error()});
  if (!S_ISREG(info.st_mode))
    return std::unexpected(CopyFailure{Side::Read, std::make_error_code(std::errc::invalid_argument)});
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777));
  if (out.get() < 0) return std::unexpected(CopyFailure{Side::Write, last_error()});
  auto failed = [&](Side side, std::error_code error) -> std::expected<std::uint64_t, CopyFailure> {
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    return std::unexpected(CopyFailure{side, error});
  };
  // An existing file keeps its own mode on open: give it the source's.
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return failed(Side::Write, last_error());

  // In the kernel while it can (a clone where the file system shares blocks);
  // what it cannot copy, or fails at without saying the side, is read and
  // written from where it stopped.
  std::uint64_t copied = 0;
  bool at_end = false;
  while (!at_end) {
    const ssize_t moved = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && is_disk_full(last_error())) return failed(Side::Write, last_error());
    if (moved < 0) break;
    copied += static_cast<std::uint64_t>(moved);
    at_end = moved == 0;
  }
  std::vector<char> buffer(at_end ? 0 : std::size_t{1} << 20);
  while (!at_end) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(Side::Read, last_error());
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failed(Side::Write, last_error());
      done += put;
    }
    copied += static_cast<std::uint64_t>(got);
    at_end = got == 0;
  }
  if (auto closed = out.close()) return failed(Side::Write, closed);
  return copied;
}

std::expected<std::uint64_t, CopyFailure> link_or_copy_file(const std::filesystem::path& from,
                                                            const std::filesystem::path& to) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return std::unexpected(CopyFailure{CopyFailure::Side::Read, last_error()});
  if (S_ISREG(info.st_mode) && ::link(from.c_str(), to.c_str()) == 0) return static_cast<std::uint64_t>(info.st_size);
  // Another disk, a file system without hard links, a name already there, not
  // a plain file: copy.
  return copy_file_contents(from, to);
}

}  // namespace fq

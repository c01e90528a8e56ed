/*
 * Runs test bodies in forked children and gives such a child a private size-limited tmpfs.
 * run_in_child flushes stdio before forking so buffered output is not printed twice, maps recorded
 * failures and exceptions to exit codes 1 and 2, and reports whether the child ended by a signal.
 * mount_small_disk changes the calling process's namespaces and is meant to run inside such a
 * child.
 */
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fq::testing {

namespace {

// A short write counts as failure: the /proc map files take their content in one write.
bool write_text(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

}  // namespace

ChildEnd run_in_child(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      body();
      // HasFailure sees the failures recorded in the child after the fork.
      code = ::testing::Test::HasFailure() ? 1 : 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the child stopped: %s\n", e.what());
      code = 2;
    }
    // _exit skips stdio flushing, so output is flushed here or it would be lost.
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  // A failed fork or wait gives code -1 with no signal.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {false, -1};
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

void mount_small_disk(const std::filesystem::path& folder, std::size_t bytes) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  auto give_up = [] {
    std::fflush(nullptr);
    ::_exit(kNoPrivateMounts);
  };
  // The kernel refuses a new user namespace to a multithreaded process, which is why this must run
  // in a child that starts single-threaded.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) give_up();
  // The same user inside, so files keep their owner.
  (void)write_text("/proc/self/setgroups", "deny");
  if (!write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
      !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
    give_up();
  // Making every mount private keeps the tmpfs below from propagating back to the parent's
  // namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) give_up();
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes);
  // The size option caps the tmpfs at the given number of bytes.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) give_up();
}

}  // namespace fq::testing

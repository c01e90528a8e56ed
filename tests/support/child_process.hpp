#pragma once
// Running part of a test in a child process: to be killed at a cut point
// (FERNQUILL_CRASH_AT) or to mount a small file system of its own. The child
// starts single-threaded, so it builds everything it uses itself.
#include <cstddef>
#include <filesystem>
#include <functional>

namespace fq::testing {

struct ChildEnd {
  bool killed = false;  // ended by a signal
  int code = 0;         // the exit status, or the signal
};

// `body` runs in the child; the test's expectations there print as usual and
// make it exit 1, an exception makes it exit 2, and otherwise it exits 0.
ChildEnd run_in_child(const std::function<void()>& body);

// The exit status of a child that found no way to mount file systems.
inline constexpr int kNoPrivateMounts = 77;

// In the child: user and mount namespaces of its own, then a fresh tmpfs of
// `bytes` at `folder`, seen by this process alone. Ends the child with
// kNoPrivateMounts when the machine allows neither.
void mount_small_disk(const std::filesystem::path& folder, std::size_t bytes);

}  // namespace fq::testing

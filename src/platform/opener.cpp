/*
 * Starts opener programs from an argv with GLib's spawn and waits a bounded grace for them to end.
 * A detached watcher thread reads their error output, reaps them and reports a failure that comes
 * too late. The caller and the watcher share a ProgramEnd through a shared_ptr, so whichever
 * finishes last frees it. URLs are opened with xdg-open, else gio open. A file is revealed through
 * the file manager's ShowItems D-Bus call, and if that fails its canonical folder is opened
 * instead.
 */
#include "platform/opener.hpp"

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/file_modes.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<void, std::string>;

// The end of one program, filled in by its watcher.
struct ProgramEnd {
  // Guards outcome, given_up and late, which the caller and the watcher thread both touch.
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<Outcome> outcome;
  bool given_up = false;  // the caller stopped waiting: it counted as a success
  // Moved out and called by the watcher only when the program failed after the caller stopped
  // waiting.
  LateFailure late;
};

// The first line the program wrote to its error output, else its status.
Outcome outcome_of(const std::string& program, int status, const std::string& errors) {
  // Exit status 0 is success, whatever the program wrote to its error output.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string_view text = errors;
  while (!text.empty()) {
    // Each pass takes one line, trims spaces at both ends and skips blank lines; for example, "\n
    // xdg-open: no method\n" gives "xdg-open: no method".
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    if (!line.empty()) return std::unexpected(std::string(line));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  // With no error text, a signal is named by its number and any other end by its exit status.
  if (WIFSIGNALED(status)) return std::unexpected(fmt::format("{} was stopped by signal {}", program, WTERMSIG(status)));
  return std::unexpected(fmt::format("{} ended with status {}", program, WEXITSTATUS(status)));
}

// Reads the program's error output while it runs (a browser it starts in the
// foreground inherits the pipe and must never block on it), reaps it, and
// keeps reading until the pipe closes.
void watch_program(std::string program, GPid pid, int errors_fd, std::shared_ptr<ProgramEnd> end) {
  constexpr std::size_t kKept = 4096;
  // Gives -1 where pidfd_open is unavailable, and the loop then falls back to checking with a
  // non-blocking waitpid.
  const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::string errors;
  bool open = true;
  auto drain = [&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(errors_fd, buffer, sizeof buffer);
      if (n > 0) {
        // Keeps at most kKept bytes of error output and discards the rest while still reading it;
        // with 4000 bytes kept, a 500-byte read adds only 96.
        errors.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kKept - std::min(kKept, errors.size())));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN only means the non-blocking pipe is empty for now; end of file or any other error
      // stops the watching of the pipe.
      if (n == 0 || errno != EAGAIN) open = false;
      return;
    }
  };
  int status = 0;
  for (bool exited = false; !exited;) {
    // poll ignores a -1 descriptor, so a closed pipe or a missing pidfd drops out of the wait.
    pollfd fds[2] = {{open ? errors_fd : -1, POLLIN, 0}, {pid_fd, POLLIN, 0}};
    // Without a pidfd (an old kernel) the end is looked for every 50 ms.
    if (::poll(fds, 2, pid_fd < 0 ? 50 : -1) < 0 && errno != EINTR) {
      ::waitpid(pid, &status, 0);
      break;
    }
    if (fds[0].revents != 0) drain();
    // The pidfd becomes readable when the program ends, and the blocking waitpid then reaps it;
    // without a pidfd, the non-blocking waitpid both checks and reaps.
    if (pid_fd >= 0 ? fds[1].revents != 0 : ::waitpid(pid, &status, WNOHANG) == pid) {
      if (pid_fd >= 0) ::waitpid(pid, &status, 0);
      exited = true;
    }
  }
  if (open) drain();  // what it wrote just before it ended
  LateFailure report;
  std::string failure;
  {
    std::lock_guard lock(end->mutex);
    end->outcome = outcome_of(program, status, errors);
    // The callback is taken only when the caller has already returned success and the program
    // failed. It runs after the lock is released, so the callback never holds the shared mutex.
    if (end->given_up && !*end->outcome && end->late) {
      report = std::move(end->late);
      failure = end->outcome->error();
    }
  }
  end->ended.notify_all();
  if (report) report(failure);
  if (pid_fd >= 0) ::close(pid_fd);
  g_spawn_close_pid(pid);
  // A program that inherited the pipe, such as a browser started in the foreground, can keep
  // writing after the opener ends. The pipe is read in blocking mode until every writer has closed
  // it, discarding what comes, so none of them blocks on a full pipe.
  if (open) {
    ::fcntl(errors_fd, F_SETFL, ::fcntl(errors_fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(errors_fd, buffer, sizeof buffer)) != 0;)
      if (n < 0 && errno != EINTR) break;
  }
  ::close(errors_fd);
}

}  // namespace

std::expected<void, std::string> run_program(const std::vector<std::string>& argv, std::chrono::milliseconds grace,
                                             LateFailure late) {
  if (argv.empty()) return std::unexpected(std::string("Nothing to run."));
  // The pointers borrow argv's strings, which stay alive through the synchronous spawn call.
  std::vector<gchar*> args;
  for (const auto& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  // Read now: the child may call nothing that allocates or locks.
  mode_t mask = user_umask();
  GError* error = nullptr;
  GPid pid = 0;
  int errors_fd = -1;
  // DO_NOT_REAP_CHILD leaves the reaping to the watcher thread. The setup function runs in the
  // child before exec and applies the umask read above.
  const gboolean started = g_spawn_async_with_pipes(
      nullptr, args.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
      [](gpointer data) { ::umask(*static_cast<mode_t*>(data)); }, &mask, &pid, nullptr, nullptr, &errors_fd, &error);
  if (!started) {
    std::string message = fmt::format("Could not run {}: {}", argv[0], error ? error->message : "unknown error");
    g_clear_error(&error);
    return std::unexpected(message);
  }
  ::fcntl(errors_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(errors_fd, F_SETFL, ::fcntl(errors_fd, F_GETFL) | O_NONBLOCK);
  auto end = std::make_shared<ProgramEnd>();
  end->late = std::move(late);
  // The watcher owns the pipe and the pid from here on; the thread is detached because it may
  // outlive this call by hours.
  std::thread(watch_program, argv[0], pid, errors_fd, end).detach();
  std::unique_lock lock(end->mutex);
  // With a 2000 ms grace and an opener still running a browser, given_up is set under the lock
  // after 2 s and success is returned. A failure at 10 s then reaches late, if one was given.
  if (!end->ended.wait_for(lock, grace, [&] { return end->outcome.has_value(); })) {
    end->given_up = true;
    return {};
  }
  return *end->outcome;
}

std::expected<RevealTarget, std::string> reveal_target(const fs::path& path) {
  std::error_code ec;
  // canonical resolves every link and fails when the item does not exist.
  fs::path item = fs::canonical(path, ec);
  if (ec) return std::unexpected(fmt::format("Could not show {}: {}", path.string(), ec.message()));
  fs::path folder = item.has_parent_path() ? item.parent_path() : item;
  if (!fs::is_directory(folder, ec))
    return std::unexpected(fmt::format("Could not show {}: its folder is not a folder", path.string()));
  return RevealTarget{std::move(item), std::move(folder)};
}

namespace {

bool on_path(const char* program) {
  gchar* found = g_find_program_in_path(program);
  bool exists = found != nullptr;
  g_free(found);
  return exists;
}

std::expected<void, std::string> open_target(const std::string& target, std::chrono::milliseconds grace,
                                             LateFailure late = {}) {
  // A target that looks like an option would be read as one by the opener.
  if (target.empty() || target.front() == '-')
    return std::unexpected(fmt::format("Refusing to open {}", target));
  // xdg-open is preferred; gio's "--" keeps the target from being read as an option.
  if (on_path("xdg-open")) return run_program({"xdg-open", target}, grace, std::move(late));
  if (on_path("gio")) return run_program({"gio", "open", "--", target}, grace, std::move(late));
  return std::unexpected(std::string("No opener program (xdg-open or gio) was found."));
}

bool show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  // ShowItems receives the one URI and an empty startup id, with a 5000 ms timeout. Any failure
  // returns false, so reveal falls back to opening the folder.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

std::expected<void, std::string> DesktopOpener::open_url(const std::string& url) {
  // No late callback is given, so a failure after the grace is dropped.
  return open_target(url, grace_);
}

std::expected<void, std::string> DesktopOpener::open_url_watched(const std::string& url, LateFailure late) {
  return open_target(url, grace_, std::move(late));
}

std::expected<void, std::string> DesktopOpener::reveal(const fs::path& path) {
  auto target = reveal_target(path);
  if (!target) return std::unexpected(target.error());
  // The canonical path is absolute, as g_filename_to_uri needs; a null URI skips straight to
  // opening the folder.
  gchar* uri = g_filename_to_uri(target->item.c_str(), nullptr, nullptr);
  if (uri != nullptr) {
    bool shown = show_items(uri);
    g_free(uri);
    if (shown) return {};
  }
  return open_target(target->folder.string(), grace_);
}

}  // namespace fq

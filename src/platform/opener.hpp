#pragma once
// Opens URLs with the desktop's default application and shows a file in the
// file manager. Always an argv, never a shell. The opener program's failure
// is reported; one that is still running after a short while (it may run a
// browser in the foreground for hours) counts as having opened the URL.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fq {

// Told of an opener's failure that came after its grace.
using LateFailure = std::function<void(const std::string& error)>;

class Opener {
 public:
  virtual ~Opener() = default;
  // Failure: the opener program could not be started, or it ended with a
  // failure (its own error line, such as "xdg-open: no method available for
  // opening '…'", else its exit status).
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // As open_url; when the opener fails only after it counted as having
  // opened, `late` gets that failure, on another thread.
  virtual std::expected<void, std::string> open_url_watched(const std::string& url, LateFailure late) {
    (void)late;
    return open_url(url);
  }
  // Shows an existing item in its folder; never opens the item itself.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
};

// How long an opener is given to fail before it counts as having opened.
inline constexpr std::chrono::milliseconds kOpenerGrace{2000};

// xdg-open (else gio open); reveal through the file manager's D-Bus ShowItems,
// else the item's folder is opened. Waits up to `grace` for the program's end
// (on the calling thread, so never call it on the main thread).
class DesktopOpener final : public Opener {
 public:
  explicit DesktopOpener(std::chrono::milliseconds grace = kOpenerGrace) : grace_(grace) {}
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_url_watched(const std::string& url, LateFailure late) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;

 private:
  std::chrono::milliseconds grace_;
};

// Starts argv[0] (looked up on PATH) under the user's own umask, with no
// descriptor of ours but a pipe for its error output, and waits up to `grace`
// for it to end. Failure: it could not be started, or it ended with a
// failure within `grace`; a failure after that goes to `late` when given.
// It is reaped whenever it ends.
std::expected<void, std::string> run_program(const std::vector<std::string>& argv, std::chrono::milliseconds grace,
                                             LateFailure late = {});

// The item to show and the folder that holds it, both with every link
// resolved; an error when the item does not exist.
struct RevealTarget {
  std::filesystem::path item;
  std::filesystem::path folder;
};
std::expected<RevealTarget, std::string> reveal_target(const std::filesystem::path& path);

}  // namespace fq

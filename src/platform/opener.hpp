#pragma once
// Opens URLs with the desktop's default application and shows a file in the
// file manager. Always an argv, never a shell; the opener program is started
// and left to run (it may run a browser in the foreground): nobody waits for it.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fq {

class Opener {
 public:
  virtual ~Opener() = default;
  // The only failure is one to start the opener program.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Shows an existing item in its folder; never opens the item itself.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
};

// xdg-open (else gio open); reveal through the file manager's D-Bus ShowItems,
// else the item's folder is opened.
class DesktopOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
};

// Starts argv[0] (looked up on PATH) without waiting for it. The program is
// not our child for long (the system reaps it), gets no descriptor of ours
// and runs under the user's own umask. Failure: it could not be started.
std::expected<void, std::string> start_program(const std::vector<std::string>& argv);

// The item to show and the folder that holds it, both with every link
// resolved; an error when the item does not exist.
struct RevealTarget {
  std::filesystem::path item;
  std::filesystem::path folder;
};
std::expected<RevealTarget, std::string> reveal_target(const std::filesystem::path& path);

}  // namespace fq

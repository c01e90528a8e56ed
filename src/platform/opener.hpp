#pragma once
// Opens URLs and files with the desktop's default application and shows a
// file in the file manager. Always an argv, never a shell.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fq {

class Opener {
 public:
  virtual ~Opener() = default;
  // Waits until the opener program has ended; its failure is the error text.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
};

// xdg-open (else gio open); reveal through the file manager's D-Bus ShowItems,
// else the parent folder is opened.
class DesktopOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
};

// Runs argv[0] (looked up on PATH) with the given arguments and waits for it.
std::expected<void, std::string> run_and_wait(const std::vector<std::string>& argv);

}  // namespace fq

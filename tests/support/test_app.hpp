#pragma once
// A test application: real command table and dispatcher over a temporary
// folder and a recording opener, with no host.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/build_settings.hpp"
#include "platform/app.hpp"

namespace fq::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The permission bits of a file or folder (0 when it does not exist).
unsigned file_mode(const std::filesystem::path& path);

class RecordingOpener final : public Opener {
 public:
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  std::string failure;  // when set, every call fails with it
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
};

const EmbeddedAssets& fixture_assets_table();

struct TestApp {
  TempDir root;
  AppContext context;
  RecordingOpener* opener = nullptr;
  std::unique_ptr<App> app;

  explicit TestApp(std::function<void(AppBuilder&)> extra = {},
                   BuildSettings settings = BuildSettings::compiled_in());
  std::filesystem::path data_dir() const { return root.path() / "data"; }

  // Dispatches and waits for the answer (async commands included).
  CommandResult call(const std::string& name, Json args = Json::object());
  CommandResult call(CommandCall call);
};

}  // namespace fq::testing

#pragma once
// Where the program keeps and finds things: the application data folder, the
// user's home, Documents and Downloads folders.
#include <expected>
#include <filesystem>
#include <string>

namespace fq {

namespace fs = std::filesystem;

class PathResolver {
 public:
  virtual ~PathResolver() = default;
  virtual std::expected<fs::path, std::string> app_data_dir() const = 0;
  virtual std::expected<fs::path, std::string> home_dir() const = 0;
  virtual std::expected<fs::path, std::string> documents_dir() const = 0;
  virtual std::expected<fs::path, std::string> downloads_dir() const = 0;
};

// The XDG layout: $XDG_DATA_HOME (or ~/.local/share) / <identifier>, and the
// user's Documents and Downloads folders (user-dirs.dirs, else ~/Documents).
class XdgPathResolver final : public PathResolver {
 public:
  explicit XdgPathResolver(std::string identifier) : identifier_(std::move(identifier)) {}
  std::expected<fs::path, std::string> app_data_dir() const override;
  std::expected<fs::path, std::string> home_dir() const override;
  std::expected<fs::path, std::string> documents_dir() const override;
  std::expected<fs::path, std::string> downloads_dir() const override;

 private:
  std::string identifier_;
};

// A resolver over fixed folders, for tests.
class FixedPathResolver final : public PathResolver {
 public:
  explicit FixedPathResolver(fs::path root) : root_(std::move(root)) {}
  std::expected<fs::path, std::string> app_data_dir() const override { return root_ / "data"; }
  std::expected<fs::path, std::string> home_dir() const override { return root_ / "home"; }
  std::expected<fs::path, std::string> documents_dir() const override {
    return root_ / "home" / "Documents";
  }
  std::expected<fs::path, std::string> downloads_dir() const override {
    return root_ / "home" / "Downloads";
  }

 private:
  fs::path root_;
};

}  // namespace fq

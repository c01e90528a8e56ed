#include "lib/legacy_data.hpp"

#include <fmt/format.h>

#include "lib/app_context.hpp"

namespace fq {

namespace fs = std::filesystem;

std::expected<void, std::string> move_legacy_data(const fs::path& data_dir) {
  if (!data_dir.has_parent_path() || data_dir.parent_path() == data_dir) return {};
  const fs::path legacy = data_dir.parent_path() / kLegacyIdentifier;
  std::error_code ec;
  if (fs::equivalent(legacy, data_dir, ec) || legacy == data_dir) return {};
  if (!fs::exists(legacy / "fernquill.db", ec) || fs::exists(data_dir / "fernquill.db", ec)) return {};

  auto failed = [&](const std::string& cause) {
    return std::unexpected(fmt::format("Could not move data from {}: {}", legacy.string(), cause));
  };
  fs::create_directories(data_dir, ec);
  if (ec) return failed(ec.message());
  fs::directory_iterator entries(legacy, ec);
  if (ec) return failed(ec.message());
  for (const auto& entry : entries) {
    const fs::path target = data_dir / entry.path().filename();
    if (fs::exists(fs::symlink_status(target, ec))) continue;  // the data folder's own entry wins
    fs::rename(entry.path(), target, ec);
    if (ec) return failed(ec.message());
  }
  if (fs::is_empty(legacy, ec)) fs::remove(legacy, ec);  // not reported either way
  return {};
}

}  // namespace fq

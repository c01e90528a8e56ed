/*
 * Moves the folder left under the former identifier, beside the data folder, into the data folder
 * at start. list_folder is the default listing, and move_legacy_data takes any ListFolder so the
 * listing can be replaced. Every failure, reported or thrown, becomes one message line.
 */
#include "lib/legacy_data.hpp"

#include <fmt/format.h>

#include "lib/app_context.hpp"

namespace fq {

namespace fs = std::filesystem;

std::expected<std::vector<fs::path>, std::string> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<fs::path> entries;
  // increment(ec), not ++: the operator throws on a failing read.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  if (ec) return std::unexpected(ec.message());
  return entries;
}

std::expected<void, std::string> move_legacy_data(const fs::path& data_dir, const ListFolder& list) {
  // A data folder at the file-system root has no sibling to move from.
  if (!data_dir.has_parent_path() || data_dir.parent_path() == data_dir) return {};
  const fs::path legacy = data_dir.parent_path() / kLegacyIdentifier;
  auto failed = [&](const std::string& cause) {
    return std::unexpected(fmt::format("Could not move data from {}: {}", legacy.string(), cause));
  };
  try {
    std::error_code ec;
    // equivalent answers false with ec set when either path is missing, so the plain comparison
    // still catches identical paths.
    if (fs::equivalent(legacy, data_dir, ec) || legacy == data_dir) return {};
    // Only a legacy journal triggers the move, and only while the data folder has none, so a later
    // start finds nothing to do.
    if (!fs::exists(legacy / "fernquill.db", ec) || fs::exists(data_dir / "fernquill.db", ec)) return {};

    fs::create_directories(data_dir, ec);
    if (ec) return failed(ec.message());
    auto entries = list(legacy);
    if (!entries) return failed(entries.error());
    for (const auto& entry : *entries) {
      const fs::path target = data_dir / entry.filename();
      if (fs::exists(fs::symlink_status(target, ec))) continue;  // the data folder's own entry wins
      fs::rename(entry, target, ec);
      if (ec) return failed(ec.message());
    }
    if (fs::is_empty(legacy, ec)) fs::remove(legacy, ec);  // not reported either way
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return {};
}

}  // namespace fq

#pragma once
// Data left by the former identifier's folder ("com.fernquill.app", beside the
// data folder) moves into the data folder once, at start.
#include <expected>
#include <filesystem>
#include <string>

namespace fq {

// Moves every entry whose name the data folder does not hold yet, then removes
// the legacy folder when it is empty. Skipped when there is no legacy journal
// or the data folder already has one. The error is the line to report.
std::expected<void, std::string> move_legacy_data(const std::filesystem::path& data_dir);

}  // namespace fq

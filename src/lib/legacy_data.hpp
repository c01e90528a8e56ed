#pragma once
// Data left by the former identifier's folder ("com.fernquill.app", beside the
// data folder) moves into the data folder once, at start.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fq {

// A folder's entries in listing order, or the reason the listing failed.
using ListFolder =
    std::function<std::expected<std::vector<std::filesystem::path>, std::string>(const std::filesystem::path&)>;

// The file system's listing; reports a failure at any entry instead of throwing.
std::expected<std::vector<std::filesystem::path>, std::string> list_folder(const std::filesystem::path& folder);

// Moves every entry whose name the data folder does not hold yet, then removes
// the legacy folder when it is empty. Skipped when there is no legacy journal
// or the data folder already has one. The error is the line to report; it
// never throws, so start-up goes on.
std::expected<void, std::string> move_legacy_data(const std::filesystem::path& data_dir,
                                                  const ListFolder& list = list_folder);

}  // namespace fq

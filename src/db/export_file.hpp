#pragma once
// `export_file`: a text the page built, written into the Downloads folder
// (made when missing) under a cleaned name that clashes with nothing already there.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace fq {

// Keeps A-Z, a-z, 0-9, "-", "." and "_", then drops leading dots; nullopt
// when nothing remains.
std::optional<std::string> clean_file_name(std::string_view proposed);

// "stem (n).ext", split at the last dot.
std::string numbered_file_name(std::string_view name, std::uint64_t counter);

// Writes `contents` into `folder` under `name` or its first free numbered
// form; answers the path written or the refusal text. A failed write leaves
// no file behind.
std::expected<std::filesystem::path, std::string> export_into(const std::filesystem::path& folder,
                                                              const std::string& name,
                                                              std::string_view contents);

CommandResult export_file(const CommandCall& call, Services& services);

}  // namespace fq

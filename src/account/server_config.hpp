#pragma once
// The account server's address and publishable key, from the build settings.
#include <optional>
#include <string>
#include <string_view>

namespace fq {

struct ServerConfig {
  std::string base_url;         // without a trailing "/"
  std::string publishable_key;  // unchanged
};

// Every trailing "/" removed; a text made only of "/" becomes empty.
std::string trim_trailing_slashes(std::string_view url);

// Absent when the build carries no account server settings.
std::optional<ServerConfig> server_config_from_build(std::string_view url, std::string_view key);

}  // namespace fq

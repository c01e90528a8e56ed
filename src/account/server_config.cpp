/*
 * Builds the account server settings only when both URL and key are non-empty, stripping trailing
 * slashes so paths join with one "/".
 */
#include "account/server_config.hpp"

namespace fq {

std::string trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::optional<ServerConfig> server_config_from_build(std::string_view url, std::string_view key) {
  if (url.empty() || key.empty()) return std::nullopt;
  return ServerConfig{trim_trailing_slashes(url), std::string(key)};
}

}  // namespace fq

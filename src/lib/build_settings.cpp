/*
 * Builds the settings a run reads from the compiled-in values. The account server is swapped only
 * when both the compiled-in URL and the offered address are loopback development servers.
 */
#include "lib/build_settings.hpp"

#include <algorithm>
#include <string_view>

#include "lib/build_config.hpp"

namespace fq {

namespace {

bool development_server(std::string_view url) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!url.starts_with(kLoopback)) return false;
  const std::string_view port = url.substr(kLoopback.size());
  return !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

BuildSettings BuildSettings::compiled_in() {
  return {build::kAccountServerUrl, build::kAccountServerKey, build::kSiteBaseUrl,
          build::kSupportEmail};
}

BuildSettings with_development_account_server(BuildSettings settings, const char* address) {
  if (address != nullptr && development_server(settings.account_server_url) && development_server(address))
    settings.account_server_url = address;
  return settings;
}

}  // namespace fq

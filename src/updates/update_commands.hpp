#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/command.hpp"

namespace fq {

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_with_reason(long status);

// Limits of the site requests. The product never registers this state, so the
// defaults hold; tests register shorter time-outs.
struct UpdateLimits {
  std::chrono::milliseconds manifest_timeout{15000};
  std::chrono::milliseconds reachability_timeout{4000};
  std::size_t max_manifest_bytes = 1024 * 1024;
};

void register_update_commands(CommandTable& table);

}  // namespace fq

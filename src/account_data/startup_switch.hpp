#pragma once
// Step 2 of the start-up hook: the pending account switch, with its line on
// standard error and the failure kept for this run's claim.
#include <expected>
#include <filesystem>
#include <string>

#include "account_data/account_switch.hpp"
#include "platform/services.hpp"

namespace fq {

// The error is set only when a failed move left the journal split between two
// folders: the journal must not be opened then.
std::expected<SwitchReport, std::string> switch_account_data_at_start(Services& services,
                                                                      const std::filesystem::path& data_dir);

}  // namespace fq

#pragma once
// Step 2 of the start-up hook: the pending account switch, with its lines on
// standard error, the failure kept for this run's claim, and a journal found
// in pieces kept closed for the whole run.
#include <filesystem>

#include "account_data/account_switch.hpp"
#include "platform/services.hpp"

namespace fq {

// False when part of the journal is elsewhere than its database: it must not
// be opened then, and the rest of the start-up hook is skipped.
bool switch_account_data_at_start(Services& services, const std::filesystem::path& data_dir);

}  // namespace fq

#pragma once
#include "platform/command.hpp"

namespace fq {

// local_data_claim and local_data_forget (local_data_restart is the shell's).
void register_local_data_commands(CommandTable& table);

}  // namespace fq

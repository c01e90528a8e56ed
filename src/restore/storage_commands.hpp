#pragma once
#include "platform/command.hpp"

namespace fq {

// storage_info and prepare_backup.
void register_storage_commands(CommandTable& table);

}  // namespace fq

#pragma once
#include "platform/command.hpp"

namespace fq {

// storage_info, prepare_backup, finish_backup, discard_backup, list_backups
// and restore_backup.
void register_storage_commands(CommandTable& table);

}  // namespace fq

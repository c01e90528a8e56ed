#pragma once
// The journal database's plug-in and commands.
#include "platform/app.hpp"

namespace fq {

// The SQL plug-in with the journal and its migrations.
void register_db_plugin(AppBuilder& builder);
// db_transaction and export_file.
void register_db_commands(CommandTable& table);

}  // namespace fq

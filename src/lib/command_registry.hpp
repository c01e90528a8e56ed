#pragma once
// The one command table and the plug-ins, gathered from every subsystem.
#include "platform/app.hpp"

namespace fq {

void register_commands(CommandTable& table);
void register_plugins(AppBuilder& builder);

}  // namespace fq

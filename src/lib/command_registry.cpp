#include "lib/command_registry.hpp"

#include "lib/help_open.hpp"

namespace fq {

void register_commands(CommandTable& table) {
  register_shell_commands(table);
}

void register_plugins(AppBuilder&) {}

}  // namespace fq

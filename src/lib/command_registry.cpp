#include "lib/command_registry.hpp"

#include "db/register.hpp"
#include "lib/help_open.hpp"
#include "lib/screenshot_files.hpp"

namespace fq {

void register_commands(CommandTable& table) {
  register_shell_commands(table);
  register_db_commands(table);
  register_screenshot_commands(table);
}

void register_plugins(AppBuilder& builder) {
  register_db_plugin(builder);
}

}  // namespace fq

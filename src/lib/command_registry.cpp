/*
 * Gathers every subsystem's commands into the one command table, and their plug-ins into the
 * application builder. build_app in run.cpp calls register_plugins directly and hands
 * register_commands to the builder as its invoke handler.
 */
#include "lib/command_registry.hpp"

#include "ai/ai_commands.hpp"
#include "db/register.hpp"
#include "lib/help_open.hpp"
#include "db/candle_job_commands.hpp"
#include "account/account_commands.hpp"
#include "account_data/local_data_commands.hpp"
#include "oauth/browser_sign_in.hpp"
#include "restore/storage_commands.hpp"
#include "lib/screenshot_files.hpp"
#include "updates/update_commands.hpp"

namespace fq {

void register_commands(CommandTable& table) {
  register_shell_commands(table);
  register_account_commands(table);
  register_local_data_commands(table);
  register_oauth_commands(table);
  register_storage_commands(table);
  register_db_commands(table);
  register_candle_job_commands(table);
  register_screenshot_commands(table);
  register_ai_commands(table);
  register_update_commands(table);
}

// Only the database and candle-job subsystems add plug-ins here; build_app adds the opener, path
// and webview plug-ins itself.
void register_plugins(AppBuilder& builder) {
  register_db_plugin(builder);
  manage_candle_jobs(builder);
}

}  // namespace fq

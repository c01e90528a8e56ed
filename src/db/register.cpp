#include "db/register.hpp"

#include "account_data/local_data_state.hpp"
#include "db/db_transaction.hpp"
#include "db/export_file.hpp"
#include "db/migrations.hpp"
#include "platform/sql/sql_plugin.hpp"
#include "restore/backup_folders.hpp"

namespace fq {

void register_db_plugin(AppBuilder& builder) {
  sql::SqlPluginConfig config;
  config.databases.emplace(std::string(kJournalDb), database_migrations());
  // Backups are written there by VACUUM INTO and restored from there.
  config.more_file_folders = [](const PathResolver& paths) {
    std::vector<std::filesystem::path> folders;
    if (auto backups = backups_dir(paths)) folders.push_back(std::move(*backups));
    return folders;
  };
  // A journal the start-up switch found in pieces is not opened (nor made anew).
  config.closed = [](Services& services) -> std::optional<std::string> {
    auto* state = services.state().try_get<LocalDataState>();
    if (!state) return std::nullopt;
    std::lock_guard lock(state->mutex);
    return state->journal_closed;
  };
  sql::install_sql_plugin(builder, std::move(config));
}

void register_db_commands(CommandTable& table) {
  table.add("db_transaction", CommandMode::Async, db_transaction);
  // A batch of thousands of statements is bound straight from its text.
  table.reads_json_text("db_transaction");
  table.add("export_file", CommandMode::Sync, export_file);
}

}  // namespace fq

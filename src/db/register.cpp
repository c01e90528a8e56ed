#include "db/register.hpp"

#include "account_data/local_data_state.hpp"
#include "db/db_transaction.hpp"
#include "db/export_file.hpp"
#include "db/journal_ids.hpp"
#include "db/journal_transaction.hpp"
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
  // The page's own writes are made for the journal it opened, each through
  // the journal's guarded transaction.
  sql::SqlPluginConfig::PageWrites writes;
  writes.transaction = [](const CommandCall& call, Services& services, sql::Session& session,
                          const sql::SqlPluginConfig::Write& write) -> std::expected<sql::ExecResult, OrderedJson> {
    JournalTransaction transaction(services, page_journal(call));
    auto written = transaction.run(session, write);
    if (transaction.refused()) return std::unexpected(journal_replaced(services));
    if (!written) return std::unexpected(OrderedJson(std::move(written.error())));
    return *written;
  };
  // VACUUM rewrites the file: no other write of this program runs beside it.
  writes.alone = [](const CommandCall& call, Services& services,
                    const sql::SqlPluginConfig::Write& write) -> std::expected<sql::ExecResult, OrderedJson> {
    const auto* ids = services.state().try_get<JournalIds>();
    if (ids == nullptr) return std::unexpected(journal_replaced(services));
    const HeldTurn turn = take_write_turn(*ids);
    if (auto current = check_page_journal(call, services); !current) return std::unexpected(std::move(current.error()));
    auto written = write();
    if (!written) return std::unexpected(OrderedJson(std::move(written.error())));
    return *written;
  };
  config.page_writes.emplace(std::string(kJournalDb), std::move(writes));
  sql::install_sql_plugin(builder, std::move(config));
  manage_journal_ids(builder);
}

void register_db_commands(CommandTable& table) {
  table.add("db_transaction", CommandMode::Async, db_transaction);
  // A batch of thousands of statements is bound straight from its text.
  table.reads_json_text("db_transaction");
  table.add("export_file", CommandMode::Sync, export_file);
  register_journal_id_command(table);
}

}  // namespace fq

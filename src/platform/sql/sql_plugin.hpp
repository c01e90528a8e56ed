#pragma once
// The "sql" plug-in: the page loads, queries and writes the databases it is
// allowed to open through "plugin:sql|load", "select", "execute" and "close".
// Its registry of open pools is shared state (DatabaseRegistry) for the native
// users of the same pools.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/json_text.hpp"
#include "platform/sql/migrator.hpp"
#include "platform/sql/registry.hpp"

namespace fq::sql {

// The databases the page may load ("sqlite:<file in the data folder>"), each
// with its migrations. No other connection string is accepted.
struct SqlPluginConfig {
  std::map<std::string, std::vector<Migration>, std::less<>> databases;
  // The folders besides the data folder whose files the databases' SQL may
  // reach with ATTACH and VACUUM INTO (the backups folder).
  std::function<std::vector<std::filesystem::path>(const PathResolver&)> more_file_folders;
  // Why no database may be opened in this run, when that is so: every load
  // fails with that text.
  std::function<std::optional<std::string>(Services&)> closed;
  // For a database whose page writes are guarded. `transaction` runs the
  // page's statement (`write`, on the session) as the guard's one
  // transaction; `alone` runs one that cannot run inside a transaction
  // (VACUUM, which changes no row) when it may run for the page now. A
  // refusal is the call's answer; the statement's own failure is its text.
  using Write = std::function<std::expected<ExecResult, std::string>()>;
  struct PageWrites {
    std::function<std::expected<ExecResult, OrderedJson>(const CommandCall&, Services&, Session&, const Write&)>
        transaction;
    std::function<std::expected<ExecResult, OrderedJson>(const CommandCall&, Services&, const Write&)> alone;
  };
  std::map<std::string, PageWrites, std::less<>> page_writes;
};

// Whether the first keyword of `sql` (past blanks and comments) is `keyword`,
// compared without regard to case.
bool starts_with_keyword(std::string_view sql, std::string_view keyword);

void install_sql_plugin(AppBuilder& builder, SqlPluginConfig config);

// Opens `file`, applies the pending migrations and registers the new pool
// under `name` in place of any earlier one, all under the registry's write
// lock. `file_folders` bound ATTACH and VACUUM INTO (PoolOptions). Answers
// the migration runner's or SQLite's text on failure.
std::expected<void, std::string> load_database(DatabaseRegistry& registry, const std::string& name,
                                               const std::filesystem::path& file,
                                               std::span<const Migration> migrations,
                                               std::vector<std::filesystem::path> file_folders = {});

// The page's values as they are bound: null, numbers as REAL, texts as views
// of the call's arguments (or its JSON text), anything else as its JSON text
// (kept in `texts`).
struct PageValues {
  std::vector<std::string> texts;
  std::vector<ValueRef> refs;
};
PageValues page_values(std::span<const Json> values);
PageValues page_values(simdjson::dom::array values);

}  // namespace fq::sql

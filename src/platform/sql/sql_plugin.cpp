#include "platform/sql/sql_plugin.hpp"

#include <fmt/format.h>
#include <system_error>

#include "platform/sql/json_rows.hpp"

namespace fq::sql {

namespace {

constexpr std::string_view kScheme = "sqlite:";

std::string not_loaded(std::string_view db) { return fmt::format("database {} not loaded", db); }

struct StatementArgs {
  std::string db;
  std::string query;
  std::vector<Value> values;
};

StatementArgs read_statement(const CommandCall& call) {
  Args args(call.name, call.args);
  StatementArgs out;
  out.db = args.get<std::string>("db");
  out.query = args.get<std::string>("query");
  out.values = page_values(args.get_optional<std::vector<Json>>("values").value_or(std::vector<Json>{}));
  return out;
}

CommandResult load(const std::shared_ptr<DatabaseRegistry>& registry,
                   const std::shared_ptr<const SqlPluginConfig>& config, const CommandCall& call,
                   Services& services) {
  const auto db = Args(call.name, call.args).get<std::string>("db");
  auto known = config->databases.find(db);
  if (known == config->databases.end() || !db.starts_with(kScheme))
    return fail(fmt::format("database {} is not allowed", db));
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", data_dir->string(), ec.message()));
  auto loaded = load_database(*registry, db, *data_dir / db.substr(kScheme.size()), known->second);
  if (!loaded) return fail(loaded.error());
  return ok(db);
}

CommandResult select(DatabaseRegistry& registry, const CommandCall& call) {
  auto args = read_statement(call);
  auto reader = registry.read();
  auto pool = reader.find(args.db);
  if (!pool) return fail(not_loaded(args.db));
  auto connection = pool->acquire();
  if (!connection) return fail(connection.error());
  JsonRowsWriter rows;
  auto done = (*connection)->query(args.query, args.values, [&rows](const Row& row) { rows.add(row); });
  if (!done) return fail(done.error());
  return ok(OrderedJson::binary(std::move(rows).finish(), kRawJsonSubtype));
}

CommandResult execute(DatabaseRegistry& registry, const CommandCall& call) {
  auto args = read_statement(call);
  auto reader = registry.read();
  auto pool = reader.find(args.db);
  if (!pool) return fail(not_loaded(args.db));
  auto connection = pool->acquire();
  if (!connection) return fail(connection.error());
  auto result = (*connection)->execute(args.query, args.values);
  if (!result) return fail(result.error());
  return ok(OrderedJson::array({result->rows_affected, result->last_insert_id}));
}

CommandResult close(DatabaseRegistry& registry, const CommandCall& call) {
  auto db = Args(call.name, call.args).get_optional<std::string>("db");
  auto writer = registry.write();
  if (!db) {
    writer.remove_all();
  } else if (!writer.remove(*db)) {
    return fail(not_loaded(*db));
  }
  return ok(true);
}

}  // namespace

std::vector<Value> page_values(const std::vector<Json>& values) {
  std::vector<Value> out;
  out.reserve(values.size());
  for (const auto& value : values) {
    if (value.is_null()) out.emplace_back(nullptr);
    else if (value.is_number()) out.emplace_back(value.get<double>());
    else if (value.is_string()) out.emplace_back(value.get<std::string>());
    else out.emplace_back(value.dump());
  }
  return out;
}

std::expected<void, std::string> load_database(DatabaseRegistry& registry, const std::string& name,
                                               const std::filesystem::path& file,
                                               std::span<const Migration> migrations) {
  // The write lock is held from the open to the registration: running users
  // of the old pool finish first, and nothing reaches the new one before its
  // migrations are applied.
  auto writer = registry.write();
  auto pool = Pool::open(PoolOptions{.file = file});
  if (!pool) return std::unexpected(pool.error());
  {
    auto connection = (*pool)->acquire();
    if (!connection) return std::unexpected(connection.error());
    auto migrated = run_migrations(**connection, migrations);
    if (!migrated) {
      connection->close();
      (*pool)->close();
      return std::unexpected(migrated.error());
    }
  }
  writer.put(name, std::move(*pool));
  return {};
}

void install_sql_plugin(AppBuilder& builder, SqlPluginConfig config) {
  auto registry = std::make_shared<DatabaseRegistry>();
  auto shared_config = std::make_shared<const SqlPluginConfig>(std::move(config));
  builder.manage(registry);
  builder.plugin(Plugin{
      "sql",
      [registry, shared_config](CommandTable& table) {
        table.add("plugin:sql|load", CommandMode::Async,
                  [registry, shared_config](const CommandCall& call, Services& services) {
                    return load(registry, shared_config, call, services);
                  });
        table.add("plugin:sql|select", CommandMode::Async,
                  [registry](const CommandCall& call, Services&) { return select(*registry, call); });
        table.add("plugin:sql|execute", CommandMode::Async,
                  [registry](const CommandCall& call, Services&) { return execute(*registry, call); });
        table.add("plugin:sql|close", CommandMode::Async,
                  [registry](const CommandCall& call, Services&) { return close(*registry, call); });
      },
      [registry] { registry->write().remove_all(); }});
}

}  // namespace fq::sql

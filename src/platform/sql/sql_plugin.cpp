/*
 * Registers an "sql" plugin whose commands load, query, write to and close SQLite pools that are
 * kept in one shared DatabaseRegistry. Load accepts only databases named in the config, opens the
 * pool under the app data directory, and registers it under the write lock once migrations have
 * run. Select and execute read their statement from the call's JSON text or its arguments, find
 * the pool under the registry's reader and run on one acquired connection. Execute picks one of
 * three paths by the config's page_writes guards, and close, or the plugin's teardown, removes
 * pools under the write lock.
 */
#include "platform/sql/sql_plugin.hpp"

#include <cctype>
#include <fmt/format.h>
#include <system_error>

#include "platform/sql/json_rows.hpp"
#include "platform/utf8_text.hpp"

namespace fq::sql {

namespace {

// Load accepts only names with this prefix and strips it to get the file name, so
// "sqlite:notes.db" opens data_dir/"notes.db".
constexpr std::string_view kScheme = "sqlite:";

std::string not_loaded(std::string_view db) { return fmt::format("database {} not loaded", shorten_text(db)); }

// The page's statement, read as views into the call's JSON text when the
// host left that to the command, else into its arguments.
struct StatementArgs {
  std::optional<JsonText> text;  // what the views point into
  Json args;                     // or this, for a statement not as expected
  std::string_view db;
  std::string_view query;
  // Its string refs point into the parsed text, into args, or into the values' own texts.
  PageValues values;
};

// A well-formed statement straight from its text, without a tree of values
// for its thousands of placeholders; false leaves anything else to the
// arguments' reader, which words the error.
bool read_from_text(simdjson::dom::element root, StatementArgs& out) {
  if (!root.is_object()) return false;
  const simdjson::dom::object fields(root);
  const auto db = last_member(fields, "db");
  const auto query = last_member(fields, "query");
  if (!db || !db->is_string() || !query || !query->is_string()) return false;
  const auto values = last_member(fields, "values");
  // Absent or null values mean no placeholders; any other non-array goes to the arguments' reader.
  if (values && !values->is_null() && !values->is_array()) return false;
  out.db = db->get_string().value_unsafe();
  out.query = query->get_string().value_unsafe();
  if (values && values->is_array()) out.values = page_values(simdjson::dom::array(*values));
  return true;
}

// The views it fills point into `object`, so the caller keeps `object` alive while they are used.
void read_from_args(const CommandCall& call, const Json& object, StatementArgs& out) {
  Args args(call.name, object);
  out.db = args.get<std::string_view>("db");
  out.query = args.get<std::string_view>("query");
  out.values = page_values(args.get_optional<std::span<const Json>>("values").value_or(std::span<const Json>()));
}

// Fills `out`, which stays where it is: the views point into it.
std::expected<void, std::string> read_statement(const CommandCall& call, StatementArgs& out) {
  // With no text to read, the views point into call.args, which outlives the command.
  if (call.body.empty() || call.raw_body) {
    read_from_args(call, call.args, out);
    return {};
  }
  auto text = JsonText::read(call.body);
  if (!text) return std::unexpected(command_arguments_error(text.error()));
  const auto root = text->root();
  // The text is kept in `out` because the views that read_from_text takes point into it.
  out.text.emplace(std::move(*text));
  if (read_from_text(root, out)) return {};
  // A non-object root becomes an empty object, so the reader reports the missing "db"; the tree is
  // kept in out.args because the views point into it.
  out.args = root.is_object() ? to_json(root) : Json::object();
  read_from_args(call, out.args, out);
  return {};
}

CommandResult load(const std::shared_ptr<DatabaseRegistry>& registry,
                   const std::shared_ptr<const SqlPluginConfig>& config, const CommandCall& call,
                   Services& services) {
  // The name must be both listed in the config and prefixed with the scheme, so a listed name
  // without "sqlite:" is refused too.
  const auto db = Args(call.name, call.args).get<std::string>("db");
  auto known = config->databases.find(db);
  if (known == config->databases.end() || !db.starts_with(kScheme))
    return fail(fmt::format("database {} is not allowed", shorten_text(db)));
  if (config->closed) {
    // The hook can refuse every load with its own reason, for instance while other work has closed
    // access.
    if (auto why = config->closed(services)) return fail(*why);
  }
  // Every page load asks again: the pool that is open stays, with the work
  // that holds it (a restore, a backup, an import) and its migrations done.
  if (registry->read().find(db)) return ok(db);
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  std::error_code ec;
  // An existing directory is not an error; only a real failure stops the load.
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", data_dir->string(), ec.message()));
  // The data directory is always the first folder; the config may append more.
  std::vector<std::filesystem::path> folders{*data_dir};
  if (config->more_file_folders) {
    for (auto& folder : config->more_file_folders(services.paths())) folders.push_back(std::move(folder));
  }
  auto loaded = load_database(*registry, db, *data_dir / db.substr(kScheme.size()), known->second,
                              std::move(folders));
  if (!loaded) return fail(loaded.error());
  return ok(db);
}

// A refusal of the statement's kind, as the page can tell it apart.
CommandResult refused_statement(std::string error) {
  // Only these two refusals get a code the page can match on; every other error stays a plain
  // message.
  if (error == kNotOneReading || error == kNotAlone) {
    OrderedJson answer = OrderedJson::object();
    answer["code"] = error == kNotOneReading ? "notOneReading" : "notAlone";
    answer["message"] = std::move(error);
    return std::unexpected(std::move(answer));
  }
  return fail(std::move(error));
}

// One statement that only reads: whatever it is, it changes nothing.
CommandResult select(DatabaseRegistry& registry, const CommandCall& call) {
  // Declared before the read and kept in this frame, because the query and values view into it.
  StatementArgs args;
  if (auto read = read_statement(call, args); !read) return fail(std::move(read.error()));
  // The reader stays in scope until the command returns, so the pool it found is used while it is
  // held.
  auto reader = registry.read();
  auto pool = reader.find(args.db);
  if (!pool) return fail(not_loaded(args.db));
  auto connection = pool->acquire();
  if (!connection) return fail(connection.error());
  // Rows are written straight to JSON text as they come, and sent back raw without building a
  // tree.
  JsonRowsWriter rows;
  auto done = (*connection)->run([&](Session& session) {
    return session.read(args.query, args.values.refs, [&rows](const Row& row) { rows.add(row); });
  });
  if (!done) return refused_statement(std::move(done.error()));
  return ok(raw_json(std::move(rows).finish()));
}

CommandResult execute(DatabaseRegistry& registry, const SqlPluginConfig& config, const CommandCall& call,
                      Services& services) {
  StatementArgs args;
  if (auto read = read_statement(call, args); !read) return fail(std::move(read.error()));
  auto reader = registry.read();
  auto pool = reader.find(args.db);
  if (!pool) return fail(not_loaded(args.db));
  auto connection = pool->acquire();
  if (!connection) return fail(connection.error());
  // The answer is a two-element array, [rows affected, last insert id], for example [3, 42].
  auto answer = [](const ExecResult& result) { return ok(OrderedJson::array({result.rows_affected, result.last_insert_id})); };
  const auto guarded = config.page_writes.find(args.db);
  // Databases without a page_writes entry run the statement directly, with no guard.
  if (guarded == config.page_writes.end()) {
    auto result =
        (*connection)->run([&](Session& session) { return session.execute_page(args.query, args.values.refs); });
    if (!result) return fail(result.error());
    return answer(*result);
  }
  // Leading whitespace and comments are skipped and case is ignored, so "  -- note\nvacuum" takes
  // this path.
  if (starts_with_keyword(args.query, "VACUUM")) {
    // VACUUM cannot run inside a transaction, and changes no row: it is
    // checked before it runs, and runs alone.
    auto result = guarded->second.alone(call, services, [&] {
      return (*connection)->run([&](Session& session) { return session.execute_alone(args.query, args.values.refs); });
    });
    // String errors may be one of the two coded refusals; any other error JSON goes back as it is.
    if (!result && result.error().is_string()) return refused_statement(result.error().get<std::string>());
    if (!result) return std::unexpected(std::move(result.error()));
    return answer(*result);
  }
  // The guard's transaction is given the session, so the batch runs on the same connection the
  // guard wraps.
  return (*connection)->run([&](Session& session) -> CommandResult {
    auto result = guarded->second.transaction(call, services, session, [&] {
      return session.execute_in_batch(args.query, args.values.refs);
    });
    if (!result) return std::unexpected(std::move(result.error()));
    return answer(*result);
  });
}

CommandResult close(DatabaseRegistry& registry, const CommandCall& call) {
  // Without "db", every pool is removed; a name that is not loaded is an error.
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

bool starts_with_keyword(std::string_view sql, std::string_view keyword) {
  std::size_t at = 0;
  for (;;) {
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
    if (sql.substr(at, 2) == "--") {
      // `at` stops on the newline, which the whitespace loop then skips.
      at = sql.find('\n', at);
      if (at == std::string_view::npos) return false;
    } else if (sql.substr(at, 2) == "/*") {
      at = sql.find("*/", at + 2);
      if (at == std::string_view::npos) return false;
      at += 2;
    } else {
      break;
    }
  }
  // `at` never passes sql.size() here, so this subtraction cannot wrap.
  if (sql.size() - at < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(sql[at + i])) != std::toupper(static_cast<unsigned char>(keyword[i])))
      return false;
  const std::size_t end = at + keyword.size();
  return end == sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_');
}

// Null binds as null, a number as a double, and a string as a view into the Json's own string, so
// `values` must outlive the result. Anything else, such as true or [1,2], is bound as its dumped
// text, "true" or "[1,2]", kept in out.texts.
PageValues page_values(std::span<const Json> values) {
  PageValues out;
  // The dumped texts are counted first so that a single reserve fits them all.
  std::size_t structured = 0;
  for (const auto& value : values)
    if (!value.is_null() && !value.is_number() && !value.is_string()) ++structured;
  // Reserved up front: the views point into these strings, which must not move.
  out.texts.reserve(structured);
  out.refs.reserve(values.size());
  for (const auto& value : values) {
    if (value.is_null()) out.refs.emplace_back(nullptr);
    else if (value.is_number()) out.refs.emplace_back(value.get<double>());
    else if (value.is_string()) out.refs.emplace_back(std::string_view(value.get_ref<const std::string&>()));
    else out.refs.emplace_back(std::string_view(out.texts.emplace_back(value.dump())));
  }
  return out;
}

// This is the same mapping as the Json overload, read from the parsed document: integers become
// doubles, and strings view into the document, so its text must stay alive.
PageValues page_values(simdjson::dom::array values) {
  using Type = simdjson::dom::element_type;
  auto structured = [](Type type) { return type == Type::BOOL || type == Type::ARRAY || type == Type::OBJECT; };
  PageValues out;
  std::size_t texts = 0;
  for (auto value : values) texts += structured(value.type()) ? 1 : 0;
  // Reserved up front: the views point into these strings, which must not move.
  out.texts.reserve(texts);
  out.refs.reserve(values.size());
  for (auto value : values) {
    switch (value.type()) {
      case Type::NULL_VALUE: out.refs.emplace_back(nullptr); break;
      case Type::INT64: out.refs.emplace_back(static_cast<double>(value.get_int64().value_unsafe())); break;
      case Type::UINT64: out.refs.emplace_back(static_cast<double>(value.get_uint64().value_unsafe())); break;
      case Type::DOUBLE: out.refs.emplace_back(value.get_double().value_unsafe()); break;
      case Type::STRING: out.refs.emplace_back(value.get_string().value_unsafe()); break;
      // Booleans, arrays and objects are bound as their JSON text.
      default: out.refs.emplace_back(std::string_view(out.texts.emplace_back(to_json(value).dump())));
    }
  }
  return out;
}

std::expected<void, std::string> load_database(DatabaseRegistry& registry, const std::string& name,
                                               const std::filesystem::path& file,
                                               std::span<const Migration> migrations,
                                               std::vector<std::filesystem::path> file_folders) {
  // The write lock is held from the open to the registration: nothing
  // reaches the new pool before its migrations are applied. A pool another
  // load registered meanwhile stays.
  auto writer = registry.write();
  // Already loaded: the load succeeds without opening a second pool.
  if (writer.find(name)) return {};
  auto pool = Pool::open(PoolOptions{.file = file, .file_folders = std::move(file_folders)});
  if (!pool) return std::unexpected(pool.error());
  {
    // The connection lives in this block, so it is released before the pool is registered.
    auto connection = (*pool)->acquire();
    if (!connection) return std::unexpected(connection.error());
    auto migrated = run_migrations(**connection, migrations);
    // On a failed migration, the connection and the pool are closed and nothing is registered.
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
  // One registry is shared by every command and by the teardown, and the config is made const and
  // shared the same way.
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
                  [registry, shared_config](const CommandCall& call, Services& services) {
                    return execute(*registry, *shared_config, call, services);
                  });
        // The import's upserts carry thousands of values: bound from the text.
        table.reads_json_text("plugin:sql|select");
        table.reads_json_text("plugin:sql|execute");
        table.add("plugin:sql|close", CommandMode::Async,
                  [registry](const CommandCall& call, Services&) { return close(*registry, call); });
      },
      [registry] { registry->write().remove_all(); }});
}

}  // namespace fq::sql

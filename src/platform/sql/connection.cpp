#include "platform/sql/connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sql/file_access.hpp"
#include "platform/utf8_text.hpp"

namespace fq::sql {

std::string database_error(sqlite3* db) {
  // SQLite quotes the statement's text (a token, a name) in its messages.
  return fmt::format("error returned from database: (code: {}) {}", sqlite3_extended_errcode(db),
                     shorten_text(sqlite3_errmsg(db)));
}

// --- rows ------------------------------------------------------------------

int Row::size() const { return sqlite3_column_count(stmt_); }
std::string_view Row::name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? std::string_view(name) : std::string_view();
}
ColumnType Row::type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}
std::int64_t Row::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Row::real(int column) const { return sqlite3_column_double(stmt_, column); }
std::string_view Row::text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string_view(text, sqlite3_column_bytes(stmt_, column)) : std::string_view();
}
std::span<const std::uint8_t> Row::blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  return data ? std::span(data, sqlite3_column_bytes(stmt_, column)) : std::span<const std::uint8_t>();
}

// --- the worker thread -------------------------------------------------------

class Connection::Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  // Runs `job` on the worker and waits for it; its exception is rethrown here.
  void run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    ready_.notify_one();
    done.get();
  }

 private:
  void loop() {
    for (;;) {
      std::packaged_task<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// --- prepared statements -------------------------------------------------------

namespace {

constexpr std::string_view kBatchTransactionControl =
    "A batch runs in one transaction of its own: BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT and RELEASE "
    "are not allowed in it";
constexpr std::string_view kBatchLeftTransaction = "A statement of the batch ended its transaction";
constexpr std::string_view kNulInSql = "SQL text cannot hold a NUL byte";

// One prepared statement with what binding needs of it, worked out once:
// looking a parameter's name up walks SQLite's whole parameter list, so
// doing it per call would make binding quadratic in the placeholders.
struct Prepared {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::uint32_t> value_of_slot;  // the 1-based value number bound to each slot
  std::string unsupported;                   // set when a parameter is not numbered
  bool controls_transaction = false;         // BEGIN, COMMIT, SAVEPOINT, ...
  // It only reads: no write, no schema change, no transaction control, no
  // ATTACH, no PRAGMA but those that only read (SQLite counts some of these
  // as read-only, since they leave the file's content alone).
  bool reads_only = false;
  // Why a page may not run it, prepared for native code with a function the
  // page may not call; empty when it may.
  std::string page_refusal;
};

// Parameters are numbered ("$2", "?2") or anonymous ("?", counted in order).
std::expected<std::uint32_t, std::string> parameter_number(const char* name, std::uint32_t& anonymous) {
  if (name == nullptr) return ++anonymous;
  std::string_view text(name);
  if (text.size() >= 2 && text.size() <= 10 && (text[0] == '$' || text[0] == '?')) {
    std::uint32_t number = 0;
    bool digits = true;
    for (char c : text.substr(1)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (digits && number > 0) return number;
  }
  return std::unexpected(fmt::format("unsupported SQL parameter {}: use $1, $2, ...", shorten_text(text)));
}

void map_parameters(Prepared& prepared) {
  const int count = sqlite3_bind_parameter_count(prepared.stmt);
  prepared.value_of_slot.assign(static_cast<std::size_t>(count), 0);
  std::uint32_t anonymous = 0;
  for (int slot = 1; slot <= count; ++slot) {
    auto number = parameter_number(sqlite3_bind_parameter_name(prepared.stmt, slot), anonymous);
    if (number) prepared.value_of_slot[static_cast<std::size_t>(slot - 1)] = *number;
    else if (prepared.unsupported.empty()) prepared.unsupported = std::move(number.error());
  }
}

int bind_one(sqlite3_stmt* stmt, int slot, const ValueRef& value) {
  struct Binder {
    sqlite3_stmt* stmt;
    int slot;
    int operator()(std::nullptr_t) const { return sqlite3_bind_null(stmt, slot); }
    int operator()(std::int64_t v) const { return sqlite3_bind_int64(stmt, slot, v); }
    int operator()(double v) const { return sqlite3_bind_double(stmt, slot, v); }
    int operator()(std::string_view v) const {
      // A null pointer would bind NULL, not the empty text.
      return sqlite3_bind_text64(stmt, slot, v.data() ? v.data() : "", v.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int operator()(std::span<const std::uint8_t> v) const {
      if (v.empty()) return sqlite3_bind_zeroblob(stmt, slot, 0);
      return sqlite3_bind_blob64(stmt, slot, v.data(), v.size(), SQLITE_STATIC);
    }
  };
  return std::visit(Binder{stmt, slot}, value);
}

// The prepared statements of one SQL text (several when it holds several),
// least recently used first out.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 100;
  using Statements = std::vector<Prepared>;

  ~StatementCache() { clear(); }

  static void finalize(Statements& statements) {
    for (auto& prepared : statements) sqlite3_finalize(prepared.stmt);
    statements.clear();
  }

  Statements* find(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->second;
  }

  void put(std::string sql, Statements statements) {
    entries_.emplace_front(std::move(sql), std::move(statements));
    index_.emplace(entries_.front().first, entries_.begin());
    if (entries_.size() > kCapacity) {
      auto& last = entries_.back();
      index_.erase(last.first);
      finalize(last.second);
      entries_.pop_back();
    }
  }

  void clear() {
    index_.clear();
    for (auto& entry : entries_) finalize(entry.second);
    entries_.clear();
  }

 private:
  std::list<std::pair<std::string, Statements>> entries_;  // most recent first
  std::unordered_map<std::string_view, decltype(entries_)::iterator> index_;
};

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v;") == std::string_view::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The functions a page's SQL may call: SQLite's own that answer from their
// arguments alone (the clock too, for 'now'): the core, math, date and time
// and JSON functions, the aggregates and the window functions. Left out:
// fts3_tokenizer, which reads and re-points a tokenizer's native pointer;
// load_extension; what tells of the connection or the build (changes,
// total_changes, last_insert_rowid, sqlite_version, sqlite_source_id,
// sqlite_compileoption_get and _used); random and randomblob; sqlite_log,
// which writes to the error log; and the full-text and R-Tree functions, for
// tables the journal does not have (fts3's optimize writes, fts5() hands out
// its interface, rtreenode reads raw nodes). Names as SQLite registers them.
constexpr std::string_view kPageFunctions[] = {
    "->", "->>", "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "avg", "ceil", "ceiling",
    "char", "coalesce", "concat", "concat_ws", "cos", "cosh", "count", "cume_dist", "current_date",
    "current_time", "current_timestamp", "date", "datetime", "degrees", "dense_rank", "exp", "first_value",
    "floor", "format", "glob", "group_concat", "hex", "ifnull", "iif", "instr", "json", "json_array",
    "json_array_length", "json_error_position", "json_extract", "json_group_array", "json_group_object",
    "json_insert", "json_object", "json_patch", "json_pretty", "json_quote", "json_remove", "json_replace",
    "json_set", "json_type", "json_valid", "jsonb", "jsonb_array", "jsonb_extract", "jsonb_group_array",
    "jsonb_group_object", "jsonb_insert", "jsonb_object", "jsonb_patch", "jsonb_remove", "jsonb_replace",
    "jsonb_set", "julianday", "lag", "last_value", "lead", "length", "like", "likelihood", "likely", "ln", "log",
    "log10", "log2", "lower", "ltrim", "max", "min", "mod", "nth_value", "ntile", "nullif", "octet_length",
    "percent_rank", "pi", "pow", "power", "printf", "quote", "radians", "rank", "replace", "round", "row_number",
    "rtrim", "sign", "sin", "sinh", "soundex", "sqrt", "strftime", "string_agg", "substr", "substring", "subtype",
    "sum", "tan", "tanh", "time", "timediff", "total", "trim", "trunc", "typeof", "unhex", "unicode", "unixepoch",
    "unlikely", "upper", "zeroblob",
};
static_assert(std::ranges::is_sorted(kPageFunctions));

bool page_function(const char* name) {
  return name != nullptr && std::ranges::binary_search(kPageFunctions, std::string_view(name));
}

// The PRAGMAs a select may run: each only reads, in its table form
// (pragma_table_info(...)) too. The first ones take a table, an index or a
// number of problems to list; user_version sets the version when given one.
bool reading_pragma(const char* name, const char* value) {
  if (name == nullptr) return false;
  for (std::string_view reading : {"foreign_key_check", "index_list", "integrity_check", "quick_check", "table_info"})
    if (equals_ignoring_case(name, reading)) return true;
  return value == nullptr && equals_ignoring_case(name, "user_version");
}

}  // namespace

namespace {

struct RunOptions {
  const RowCallback* on_row = nullptr;
  bool in_batch = false;
  bool alone = false;       // one statement, nothing after it
  bool reads_only = false;  // and one that only reads
  bool from_page = false;   // a page's SQL: only the functions of its list
};

// Resets a statement and drops its bindings, which point into the caller's
// memory, whatever way the run ends.
struct ResetAfterRun {
  sqlite3_stmt* stmt;
  ~ResetAfterRun() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

// --- the connection's state, used on its worker thread only ------------------------

struct Connection::State {
  sqlite3* db = nullptr;
  StatementCache cache;
  std::vector<std::filesystem::path> folders;
  // What the authoriser saw while a statement was prepared, and why it
  // refused the last thing it refused.
  bool preparing = false;
  bool preparing_for_page = false;
  bool saw_transaction_control = false;
  bool saw_more_than_reading = false;
  std::string saw_page_refusal;
  // SQLite applies some PRAGMAs as it prepares them: a statement that must
  // only read is refused while it is prepared, and one only looked at is
  // refused whatever it is. A table-valued PRAGMA prepares its PRAGMA as it
  // runs: a select is held to reading then too.
  enum class Deny { Nothing, MoreThanReading, Everything } deny = Deny::Nothing;
  std::string refusal;

  // Runs every statement of `sql`, preparing and caching what is new.
  std::expected<ExecResult, std::string> run(std::string_view sql, std::span<const ValueRef> values,
                                             RunOptions options);

  std::string error() {
    if (!refusal.empty()) return std::exchange(refusal, {});
    return database_error(db);
  }

  static bool reading_action(int action, const char* first, const char* second) {
    switch (action) {
      case SQLITE_SELECT:
      case SQLITE_READ:
      case SQLITE_FUNCTION:
      case SQLITE_RECURSIVE: return true;
      case SQLITE_PRAGMA: return reading_pragma(first, second);
      // The first use of a table-valued function (json_each, pragma_table_info)
      // on a connection declares its table, which SQLite authorises as an
      // update of the schema it never runs. A statement that does update it is
      // no read-only statement (sqlite3_stmt_readonly).
      case SQLITE_UPDATE: return first != nullptr && equals_ignoring_case(first, "sqlite_master");
      default: return false;
    }
  }

  // Whether `rest` holds a statement (or anything SQLite cannot read as only a comment).
  bool holds_a_statement(std::string_view rest) {
    while (!blank(rest)) {
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      deny = Deny::Everything;
      const int rc = sqlite3_prepare_v3(db, rest.data(), static_cast<int>(rest.size()), 0, &stmt, &tail);
      deny = Deny::Nothing;
      refusal.clear();
      if (rc != SQLITE_OK) return true;
      if (stmt != nullptr) {
        sqlite3_finalize(stmt);
        return true;
      }
      rest.remove_prefix(static_cast<std::size_t>(tail - rest.data()));
    }
    return false;
  }

  static int authorize(void* user, int action, const char* first, const char* second, const char*,
                       const char* trigger_or_view) {
    auto& state = *static_cast<State*>(user);
    if (action == SQLITE_FUNCTION && !page_function(second)) {
      std::string refused = fmt::format("SQL may not call {}()", second ? shorten_text(second) : std::string());
      // A trigger's or a view's code may be a page's, whoever's statement
      // runs it.
      if (state.preparing_for_page || trigger_or_view != nullptr) {
        state.refusal = std::move(refused);
        return SQLITE_DENY;
      }
      if (state.preparing && state.saw_page_refusal.empty()) state.saw_page_refusal = std::move(refused);
    }
    const bool reading = reading_action(action, first, second);
    if (state.preparing && !reading) state.saw_more_than_reading = true;
    if (state.deny == Deny::Everything || (state.deny == Deny::MoreThanReading && !reading)) {
      state.refusal = std::string(kNotOneReading);
      return SQLITE_DENY;
    }
    switch (action) {
      case SQLITE_TRANSACTION:
      case SQLITE_SAVEPOINT:
        if (state.preparing) state.saw_transaction_control = true;
        return SQLITE_OK;
      case SQLITE_ATTACH: {
        // Also seen when VACUUM INTO runs, with its target written out.
        if (first == nullptr) {
          state.refusal = "ATTACH needs its file name written as a quoted text";
          return SQLITE_DENY;
        }
        auto allowed = check_database_file(first, state.folders);
        if (allowed) return SQLITE_OK;
        state.refusal = std::move(allowed.error());
        return SQLITE_DENY;
      }
      case SQLITE_PRAGMA:
        // Temporary files would be written wherever this points.
        if (first != nullptr && second != nullptr &&
            (equals_ignoring_case(first, "temp_store_directory") ||
             equals_ignoring_case(first, "data_store_directory"))) {
          state.refusal = fmt::format("PRAGMA {} cannot be set", first);
          return SQLITE_DENY;
        }
        return SQLITE_OK;
      default: return SQLITE_OK;
    }
  }
};

// --- the connection ------------------------------------------------------------

namespace {

// Set before the first statement reads the schema. Answers why a setting did
// not hold, or nothing.
std::string distrust_schema(sqlite3* db) {
  struct Setting {
    int option;
    int value;
    const char* name;
  };
  static constexpr Setting kSettings[] = {
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, "triggers off"},
      {SQLITE_DBCONFIG_ENABLE_VIEW, 0, "views off"},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, "untrusted schema"},
      {SQLITE_DBCONFIG_DEFENSIVE, 1, "defensive"},
  };
  for (const Setting& setting : kSettings) {
    int now = -1;
    if (sqlite3_db_config(db, setting.option, setting.value, &now) != SQLITE_OK || now != setting.value)
      return fmt::format("error returned from database: this SQLite cannot open a file from outside safely ({})",
                         setting.name);
  }
  return {};
}

// "file:" and the path with every byte outside a plain name's few escaped,
// then "immutable=1": SQLite reads that file's bytes only.
std::string immutable_file_uri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (unsigned char c : file.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain)
      uri += static_cast<char>(c);
    else
      uri += fmt::format("%{:02X}", c);
  }
  return uri + "?immutable=1";
}

}  // namespace

Connection::Connection() : state_(std::make_unique<State>()), worker_(std::make_unique<Worker>()) {}

Connection::~Connection() {
  worker_->run([this] {
    state_->cache.clear();
    if (state_->db != nullptr) sqlite3_close_v2(state_->db);
    state_->db = nullptr;
  });
}

void Connection::on_worker(std::function<void(Session&)> job) {
  worker_->run([this, &job] {
    struct Remember {
      Connection& connection;
      ~Remember() {
        sqlite3* db = connection.state_->db;
        connection.in_transaction_.store(db != nullptr && sqlite3_get_autocommit(db) == 0,
                                         std::memory_order_release);
      }
    } remember{*this};
    Session session(*state_);
    job(session);
  });
}

std::expected<std::unique_ptr<Connection>, std::string> Connection::open(const ConnectOptions& options) {
  std::unique_ptr<Connection> connection(new Connection());
  State& state = *connection->state_;
  state.folders = options.file_folders;
  if (state.folders.empty()) state.folders.push_back(std::filesystem::absolute(options.file).parent_path());
  std::string error;
  connection->worker_->run([&] {
    const bool read_only = options.read_only || options.file_alone;
    int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (options.create_if_missing && !read_only) flags |= SQLITE_OPEN_CREATE;
    std::string name = options.file.string();
    if (options.file_alone) {
      flags |= SQLITE_OPEN_URI;
      name = immutable_file_uri(std::filesystem::absolute(options.file));
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      error = db ? database_error(db) : "error returned from database: out of memory";
      sqlite3_close_v2(db);
      return;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // With it on, fts3_tokenizer(name, pointer) points a tokenizer at any
    // address and fts3_tokenizer(name) tells a library address.
    int tokenizer = -1;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &tokenizer) != SQLITE_OK || tokenizer != 0) {
      error = "error returned from database: this SQLite cannot switch fts3_tokenizer off";
      sqlite3_close_v2(db);
      return;
    }
    if (options.untrusted) {
      if (auto refused = distrust_schema(db); !refused.empty()) {
        error = std::move(refused);
        sqlite3_close_v2(db);
        return;
      }
    }
    if (sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = database_error(db);
      sqlite3_close_v2(db);
      return;
    }
    sqlite3_set_authorizer(db, &State::authorize, &state);
    state.db = db;
  });
  if (!error.empty()) return std::unexpected(error);
  connection->opened_at_ = std::chrono::steady_clock::now();
  return connection;
}

namespace {
std::vector<ValueRef> refs_of(std::span<const Value> values) {
  std::vector<ValueRef> refs;
  refs.reserve(values.size());
  for (const auto& value : values) refs.push_back(value_ref(value));
  return refs;
}
}  // namespace

std::expected<ExecResult, std::string> Connection::execute(std::string_view sql,
                                                           std::span<const Value> values) {
  const auto refs = refs_of(values);
  return run([&](Session& session) { return session.execute(sql, refs); });
}

std::expected<void, std::string> Connection::query(std::string_view sql, std::span<const Value> values,
                                                   const RowCallback& on_row) {
  const auto refs = refs_of(values);
  return run([&](Session& session) { return session.query(sql, refs, on_row); });
}

std::expected<void, std::string> Connection::execute_script(std::string_view sql) {
  return run([&](Session& session) { return session.execute_script(sql); });
}

// --- on the worker thread ------------------------------------------------------

std::expected<ExecResult, std::string> Session::execute(std::string_view sql, std::span<const ValueRef> values) {
  return state_.run(sql, values, {});
}

std::expected<void, std::string> Session::query(std::string_view sql, std::span<const ValueRef> values,
                                                const RowCallback& on_row) {
  auto result = state_.run(sql, values, {.on_row = &on_row});
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

std::expected<ExecResult, std::string> Session::execute_in_batch(std::string_view sql,
                                                                 std::span<const ValueRef> values) {
  return state_.run(sql, values, {.in_batch = true, .from_page = true});
}

std::expected<void, std::string> Session::read(std::string_view sql, std::span<const ValueRef> values,
                                               const RowCallback& on_row) {
  auto result = state_.run(sql, values, {.on_row = &on_row, .alone = true, .reads_only = true, .from_page = true});
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

std::expected<ExecResult, std::string> Session::execute_page(std::string_view sql, std::span<const ValueRef> values) {
  return state_.run(sql, values, {.from_page = true});
}

std::expected<ExecResult, std::string> Session::execute_alone(std::string_view sql, std::span<const ValueRef> values) {
  return state_.run(sql, values, {.alone = true, .from_page = true});
}

std::expected<void, std::string> Session::execute_script(std::string_view sql) {
  const std::string text(sql);
  state_.refusal.clear();
  if (sqlite3_exec(state_.db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(state_.error());
  return {};
}

bool Session::in_transaction() const { return sqlite3_get_autocommit(state_.db) == 0; }

std::expected<ExecResult, std::string> Connection::State::run(std::string_view sql,
                                                             std::span<const ValueRef> values,
                                                             RunOptions options) {
  State& state = *this;
  ExecResult result;
  // SQLite reads a text only up to a NUL: what follows would be neither run
  // nor passed over, and the statements would never end.
  if (sql.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInSql));

  auto refusal_of = [&](const Prepared& prepared) -> std::optional<std::string> {
    if (options.reads_only && !prepared.reads_only) return std::string(kNotOneReading);
    if (options.from_page && !prepared.page_refusal.empty()) return prepared.page_refusal;
    if (options.in_batch && prepared.controls_transaction) return std::string(kBatchTransactionControl);
    return std::nullopt;
  };
  const std::string_view more_refused = options.reads_only ? kNotOneReading : kNotAlone;

  // Runs one prepared statement to its end.
  auto step_all = [&](const Prepared& prepared) -> std::expected<void, std::string> {
    if (auto refused = refusal_of(prepared)) return std::unexpected(std::move(*refused));
    if (!prepared.unsupported.empty()) return std::unexpected(prepared.unsupported);
    ResetAfterRun reset{prepared.stmt};
    const auto& slots = prepared.value_of_slot;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      if (slots[slot] > values.size()) continue;  // stays NULL
      if (bind_one(prepared.stmt, static_cast<int>(slot + 1), values[slots[slot] - 1]) != SQLITE_OK)
        return std::unexpected(database_error(db));
    }
    state.refusal.clear();
    const auto changes_before = sqlite3_total_changes64(db);
    struct Denying {
      State& state;
      ~Denying() { state.deny = Deny::Nothing; }
    } denying{state};
    if (options.reads_only) state.deny = Deny::MoreThanReading;
    for (;;) {
      const int rc = sqlite3_step(prepared.stmt);
      if (rc == SQLITE_ROW) {
        if (options.on_row) (*options.on_row)(Row(prepared.stmt));
        continue;
      }
      if (rc != SQLITE_DONE) return std::unexpected(state.error());
      break;
    }
    if (sqlite3_total_changes64(db) != changes_before) result.rows_affected += sqlite3_changes64(db);
    if (options.in_batch && sqlite3_get_autocommit(db) != 0)
      return std::unexpected(std::string(kBatchLeftTransaction));
    return {};
  };

  if (auto* cached = state.cache.find(sql)) {
    if (options.alone && cached->size() > 1) return std::unexpected(std::string(more_refused));
    for (const auto& prepared : *cached) {
      if (auto done = step_all(prepared); !done) return std::unexpected(std::move(done.error()));
    }
  } else {
    // Each statement is prepared only after the one before it ran, since it
    // may use what that one created.
    StatementCache::Statements statements;
    std::string_view rest = sql;
    while (!blank(rest)) {
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      state.preparing = true;
      state.preparing_for_page = options.from_page;
      state.saw_transaction_control = false;
      state.saw_more_than_reading = false;
      state.saw_page_refusal.clear();
      state.refusal.clear();
      if (options.reads_only) state.deny = Deny::MoreThanReading;
      const int rc = sqlite3_prepare_v3(db, rest.data(), static_cast<int>(rest.size()),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
      state.preparing = false;
      state.preparing_for_page = false;
      state.deny = Deny::Nothing;
      if (rc != SQLITE_OK) {
        StatementCache::finalize(statements);
        return std::unexpected(state.error());
      }
      rest.remove_prefix(static_cast<std::size_t>(tail - rest.data()));
      if (stmt == nullptr) continue;  // a comment only
      Prepared prepared{stmt};
      prepared.controls_transaction = state.saw_transaction_control;
      prepared.reads_only = !state.saw_more_than_reading && sqlite3_stmt_readonly(stmt) != 0;
      prepared.page_refusal = std::move(state.saw_page_refusal);
      map_parameters(prepared);
      statements.push_back(std::move(prepared));
      // Refused before the first one runs.
      if (options.alone && state.holds_a_statement(rest)) {
        StatementCache::finalize(statements);
        return std::unexpected(std::string(more_refused));
      }
      if (auto done = step_all(statements.back()); !done) {
        StatementCache::finalize(statements);
        return std::unexpected(std::move(done.error()));
      }
    }
    state.cache.put(std::string(sql), std::move(statements));
  }
  result.last_insert_id = sqlite3_last_insert_rowid(db);
  return result;
}

}  // namespace fq::sql

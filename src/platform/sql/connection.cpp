#include "platform/sql/connection.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fq::sql {

std::string database_error(sqlite3* db) {
  return fmt::format("error returned from database: (code: {}) {}", sqlite3_extended_errcode(db),
                     sqlite3_errmsg(db));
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

// --- the statement cache -----------------------------------------------------

// The prepared statements of one SQL text (several when it holds several),
// least recently used first out.
struct Connection::StatementCache {
  static constexpr std::size_t kCapacity = 100;
  using Statements = std::vector<sqlite3_stmt*>;

  std::list<std::pair<std::string, Statements>> entries;  // most recent first
  std::unordered_map<std::string_view, decltype(entries)::iterator> index;

  static void finalize(Statements& statements) {
    for (auto* stmt : statements) sqlite3_finalize(stmt);
    statements.clear();
  }

  Statements* find(std::string_view sql) {
    auto it = index.find(sql);
    if (it == index.end()) return nullptr;
    entries.splice(entries.begin(), entries, it->second);
    return &it->second->second;
  }

  void put(std::string sql, Statements statements) {
    entries.emplace_front(std::move(sql), std::move(statements));
    index.emplace(entries.front().first, entries.begin());
    if (entries.size() > kCapacity) {
      auto& last = entries.back();
      index.erase(last.first);
      finalize(last.second);
      entries.pop_back();
    }
  }

  void clear() {
    index.clear();
    for (auto& entry : entries) finalize(entry.second);
    entries.clear();
  }
};

// --- the connection ------------------------------------------------------------

namespace {

// Parameters are numbered ("$2", "?2") or anonymous ("?", counted in order).
std::expected<std::size_t, std::string> parameter_number(const char* name, std::size_t& anonymous) {
  if (name == nullptr) return ++anonymous;
  std::string_view text(name);
  if (text.size() >= 2 && text.size() <= 10 && (text[0] == '$' || text[0] == '?')) {
    std::size_t number = 0;
    bool digits = true;
    for (char c : text.substr(1)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (digits && number > 0) return number;
  }
  return std::unexpected(fmt::format("unsupported SQL parameter {}: use $1, $2, ...", text));
}

int bind_one(sqlite3_stmt* stmt, int slot, const Value& value) {
  struct Binder {
    sqlite3_stmt* stmt;
    int slot;
    int operator()(std::nullptr_t) const { return sqlite3_bind_null(stmt, slot); }
    int operator()(std::int64_t v) const { return sqlite3_bind_int64(stmt, slot, v); }
    int operator()(double v) const { return sqlite3_bind_double(stmt, slot, v); }
    int operator()(const std::string& v) const {
      return sqlite3_bind_text64(stmt, slot, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int operator()(const Blob& v) const {
      return sqlite3_bind_blob64(stmt, slot, v.data(), v.size(), SQLITE_STATIC);
    }
  };
  return std::visit(Binder{stmt, slot}, value);
}

// Binds by parameter number, never by slot position, so "$2" may come before
// "$1". Parameters beyond the values stay NULL.
std::expected<void, std::string> bind_all(sqlite3* db, sqlite3_stmt* stmt, std::span<const Value> values) {
  const int count = sqlite3_bind_parameter_count(stmt);
  std::size_t anonymous = 0;
  for (int slot = 1; slot <= count; ++slot) {
    auto number = parameter_number(sqlite3_bind_parameter_name(stmt, slot), anonymous);
    if (!number) return std::unexpected(number.error());
    if (*number > values.size()) continue;
    if (bind_one(stmt, slot, values[*number - 1]) != SQLITE_OK)
      return std::unexpected(database_error(db));
  }
  return {};
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v;") == std::string_view::npos;
}

}  // namespace

Connection::Connection() : cache_(std::make_unique<StatementCache>()), worker_(std::make_unique<Worker>()) {}

Connection::~Connection() {
  worker_->run([this] {
    cache_->clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  });
}

void Connection::on_worker(std::function<void()> job) { worker_->run(std::move(job)); }

std::expected<std::unique_ptr<Connection>, std::string> Connection::open(const ConnectOptions& options) {
  std::unique_ptr<Connection> connection(new Connection());
  std::string error;
  connection->on_worker([&] {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(options.file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      error = db ? database_error(db) : "error returned from database: out of memory";
      sqlite3_close_v2(db);
      return;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
    if (sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = database_error(db);
      sqlite3_close_v2(db);
      return;
    }
    connection->db_ = db;
  });
  if (!error.empty()) return std::unexpected(error);
  connection->opened_at_ = std::chrono::steady_clock::now();
  return connection;
}

std::expected<ExecResult, std::string> Connection::run(std::string_view sql,
                                                       std::span<const Value> values,
                                                       const RowCallback* on_row) {
  std::expected<ExecResult, std::string> outcome;
  on_worker([&] {
    ExecResult result;
    // Runs one prepared statement to its end.
    auto step_all = [&](sqlite3_stmt* stmt) -> std::expected<void, std::string> {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      auto bound = bind_all(db_, stmt, values);
      if (!bound) return bound;
      const auto changes_before = sqlite3_total_changes64(db_);
      std::expected<void, std::string> stepped;
      for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
          if (on_row) (*on_row)(Row(stmt));
          continue;
        }
        if (rc != SQLITE_DONE) stepped = std::unexpected(database_error(db_));
        break;
      }
      if (stepped && sqlite3_total_changes64(db_) != changes_before)
        result.rows_affected += sqlite3_changes64(db_);
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      return stepped;
    };

    if (auto* cached = cache_->find(sql)) {
      for (auto* stmt : *cached) {
        auto done = step_all(stmt);
        if (!done) {
          outcome = std::unexpected(done.error());
          return;
        }
      }
    } else {
      // Each statement is prepared only after the one before it ran, since it
      // may use what that one created.
      StatementCache::Statements prepared;
      std::string_view rest = sql;
      while (!blank(rest)) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db_, rest.data(), static_cast<int>(rest.size()),
                               SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK) {
          outcome = std::unexpected(database_error(db_));
          StatementCache::finalize(prepared);
          return;
        }
        rest.remove_prefix(static_cast<std::size_t>(tail - rest.data()));
        if (stmt == nullptr) continue;  // a comment only
        prepared.push_back(stmt);
        auto done = step_all(stmt);
        if (!done) {
          outcome = std::unexpected(done.error());
          StatementCache::finalize(prepared);
          return;
        }
      }
      cache_->put(std::string(sql), std::move(prepared));
    }
    result.last_insert_id = sqlite3_last_insert_rowid(db_);
    outcome = result;
  });
  return outcome;
}

std::expected<ExecResult, std::string> Connection::execute(std::string_view sql,
                                                           std::span<const Value> values) {
  return run(sql, values, nullptr);
}

std::expected<void, std::string> Connection::query(std::string_view sql, std::span<const Value> values,
                                                   const RowCallback& on_row) {
  auto result = run(sql, values, &on_row);
  if (!result) return std::unexpected(result.error());
  return {};
}

std::expected<void, std::string> Connection::execute_script(std::string_view sql) {
  std::expected<void, std::string> outcome;
  std::string text(sql);
  on_worker([&] {
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      outcome = std::unexpected(database_error(db_));
  });
  return outcome;
}

bool Connection::in_transaction() {
  bool open = false;
  on_worker([&] { open = sqlite3_get_autocommit(db_) == 0; });
  return open;
}

}  // namespace fq::sql

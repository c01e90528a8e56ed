#pragma once
// One SQLite connection. Every call on the handle runs on the connection's own
// worker thread, so the handle is never touched by two threads; prepared
// statements are cached per connection.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/sql/value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace fq::sql {

struct ConnectOptions {
  std::filesystem::path file;
  bool create_if_missing = true;
  std::chrono::milliseconds busy_timeout{5000};
};

enum class ColumnType { Integer, Real, Text, Blob, Null };

// A result row, valid only during the row callback.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  int size() const;
  std::string_view name(int column) const;
  ColumnType type(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string_view text(int column) const;
  std::span<const std::uint8_t> blob(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

using RowCallback = std::function<void(const Row&)>;

class Connection {
 public:
  static std::expected<std::unique_ptr<Connection>, std::string> open(const ConnectOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs every statement of `sql` with `values` bound to its "$N" / "?N"
  // parameters by number; rows are discarded.
  std::expected<ExecResult, std::string> execute(std::string_view sql, std::span<const Value> values);
  // As execute, handing each row to `on_row` (on the worker thread).
  std::expected<void, std::string> query(std::string_view sql, std::span<const Value> values,
                                         const RowCallback& on_row);
  // Runs a script of several statements without parameters, uncached.
  std::expected<void, std::string> execute_script(std::string_view sql);

  bool in_transaction();
  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }

 private:
  class Worker;
  struct StatementCache;
  Connection();
  std::expected<ExecResult, std::string> run(std::string_view sql, std::span<const Value> values,
                                             const RowCallback* on_row);
  void on_worker(std::function<void()> job);

  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
  std::unique_ptr<Worker> worker_;
  std::chrono::steady_clock::time_point opened_at_;
};

// "error returned from database: (code: N) message", the form every refused
// statement is reported in.
std::string database_error(sqlite3* db);

}  // namespace fq::sql

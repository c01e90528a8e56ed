#pragma once
// One SQLite connection. Its handle is used only on the connection's own
// worker thread: every call on a Connection is one job for that thread, and
// run() hands over a whole piece of work (a batch) as one job. Prepared
// statements are cached per connection together with their parameter map.
// An authoriser keeps ATTACH and VACUUM INTO inside the connection's folders
// and a page's SQL to SQLite's pure functions; no connection lets SQL set an
// FTS3 tokenizer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/sql/value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace fq::sql {

struct ConnectOptions {
  std::filesystem::path file;
  bool create_if_missing = true;
  std::chrono::milliseconds busy_timeout{5000};
  // The folders (with everything below them) whose files ATTACH and VACUUM
  // INTO may open; empty means the database file's own folder.
  std::vector<std::filesystem::path> file_folders;
  bool read_only = false;  // never writes, never creates the file
  // A file from outside (a backup, a copy of one): nothing stored in it runs.
  // Its triggers never fire, its views cannot be read, its schema may call
  // only harmless functions, and no statement can change the file's
  // structure behind SQLite's back.
  bool untrusted = false;
  // Read-only, and the database file alone: a "-wal", "-shm" or "-journal"
  // beside it is neither read nor made, and nothing is locked. For a file
  // that is only ever copied as those bytes (a backup).
  bool file_alone = false;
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

class Session;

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

  // Runs `work` (Session&) -> R on the worker thread as one job and answers
  // its result; its exception is rethrown here. Values bound without copies
  // (ValueRef) go this way.
  template <class Work> std::invoke_result_t<Work&, Session&> run(Work&& work);

  // Whether a transaction was left open by the last job; needs no hand-off.
  bool in_transaction() const { return in_transaction_.load(std::memory_order_acquire); }
  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }

 private:
  friend class Session;
  class Worker;
  struct State;
  Connection();
  void on_worker(std::function<void(Session&)> job);

  std::unique_ptr<State> state_;
  std::unique_ptr<Worker> worker_;
  std::atomic<bool> in_transaction_{false};
  std::chrono::steady_clock::time_point opened_at_;
};

// The connection as its worker thread uses it: each call runs at once. Only
// reachable inside Connection::run. SQL from a page goes through read,
// execute_page, execute_alone and execute_in_batch, which refuse a statement
// that calls a function off SQLite's pure ones before it runs ("SQL may not
// call fts3_tokenizer()"); the others run the program's own SQL. On every
// road a trigger or a view may call only those.
class Session {
 public:
  std::expected<ExecResult, std::string> execute(std::string_view sql, std::span<const ValueRef> values);
  std::expected<void, std::string> query(std::string_view sql, std::span<const ValueRef> values,
                                         const RowCallback& on_row);
  std::expected<void, std::string> execute_script(std::string_view sql);
  // One statement that only reads, refused with kNotOneReading before it
  // runs when it is anything else (a write, transaction control, ATTACH, a
  // PRAGMA other than those that only read, or a second statement after it).
  std::expected<void, std::string> read(std::string_view sql, std::span<const ValueRef> values,
                                        const RowCallback& on_row);
  // As execute, for a page's SQL.
  std::expected<ExecResult, std::string> execute_page(std::string_view sql, std::span<const ValueRef> values);
  // As execute, for one statement alone: a second one after it is refused
  // with kNotAlone before anything runs.
  std::expected<ExecResult, std::string> execute_alone(std::string_view sql, std::span<const ValueRef> values);
  // As execute, for one statement of a batch inside the transaction the batch
  // began: a statement that begins, ends or marks a transaction is refused
  // before it runs, and one that ended the transaction anyway fails.
  std::expected<ExecResult, std::string> execute_in_batch(std::string_view sql,
                                                          std::span<const ValueRef> values);
  bool in_transaction() const;

 private:
  friend class Connection;
  explicit Session(Connection::State& state) : state_(state) {}
  Connection::State& state_;
};

template <class Work> std::invoke_result_t<Work&, Session&> Connection::run(Work&& work) {
  using Result = std::invoke_result_t<Work&, Session&>;
  if constexpr (std::is_void_v<Result>) {
    on_worker([&](Session& session) { work(session); });
  } else {
    std::optional<Result> result;
    on_worker([&](Session& session) { result.emplace(work(session)); });
    return std::move(*result);
  }
}

inline constexpr std::string_view kNotOneReading = "A select runs one statement that only reads.";
inline constexpr std::string_view kNotAlone = "This statement runs alone: one statement, with nothing after it.";

// "error returned from database: (code: N) message", the form every refused
// statement is reported in.
std::string database_error(sqlite3* db);

}  // namespace fq::sql

#pragma once
// A pool of connections to one database file. Callers wait a bounded time for
// a free connection; idle and old connections are replaced when handed out.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/connection.hpp"

namespace fq::sql {

struct PoolOptions {
  std::filesystem::path file;
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{10 * 60'000};
  std::chrono::milliseconds max_lifetime{30 * 60'000};
  std::chrono::milliseconds busy_timeout{5'000};
  // Where ATTACH and VACUUM INTO may reach (ConnectOptions::file_folders).
  std::vector<std::filesystem::path> file_folders;
};

class Pool;

// A connection on loan; it goes back to the pool when dropped. An open
// transaction left on it is rolled back first.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection)
      : pool_(std::move(pool)), connection_(std::move(connection)) {}
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();

  explicit operator bool() const { return connection_ != nullptr; }

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  // Closes the connection instead of returning it.
  void close();

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> connection_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Creates the file when missing (in write-ahead-logging mode) and opens the
  // first connection, so that a file that cannot be opened fails here.
  static std::expected<std::shared_ptr<Pool>, std::string> open(PoolOptions options);

  std::expected<PooledConnection, std::string> acquire();
  // Closes the idle connections and refuses further loans; loans in use close
  // when they come back.
  void close();

  std::size_t open_connections() const;
  const PoolOptions& options() const { return options_; }

  explicit Pool(PoolOptions options) : options_(std::move(options)) {}

 private:
  friend class PooledConnection;
  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point since;
  };
  void give_back(std::unique_ptr<Connection> connection);
  void forget_one();
  std::expected<std::unique_ptr<Connection>, std::string> connect() const;

  PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::deque<Idle> idle_;
  std::size_t open_ = 0;  // idle and on loan
  bool closed_ = false;
};

// A deferred transaction on a pooled connection: BEGIN now, COMMIT on
// commit(), ROLLBACK when dropped uncommitted.
class Transaction {
 public:
  static std::expected<Transaction, std::string> begin(PooledConnection connection);
  Transaction(Transaction&& other) noexcept
      : connection_(std::move(other.connection_)), open_(std::exchange(other.open_, false)) {}
  ~Transaction();

  Connection& connection() const { return *connection_; }
  std::expected<void, std::string> commit();

 private:
  explicit Transaction(PooledConnection connection) : connection_(std::move(connection)) {}
  PooledConnection connection_;
  bool open_ = true;
};

}  // namespace fq::sql

/*
 * Lends out connections to one database file. open_ counts the connections that are idle or on
 * loan and is guarded by mutex_, together with idle_ and closed_. Each path that drops a
 * connection lowers open_ and notifies returned_, so a waiting acquire can take an idle connection
 * or open a new one. PooledConnection gives its connection back through give_back when destroyed,
 * after rolling back any open transaction, or drops it through close() and forget_one. Transaction
 * owns a PooledConnection and rolls back unless commit() succeeded.
 */
#include "platform/sql/pool.hpp"

#include <system_error>

namespace fq::sql {

PooledConnection::~PooledConnection() {
  // A moved-from PooledConnection has null members, so it neither gives back nor counts a
  // connection a second time.
  if (!connection_ || !pool_) return;
  // Rolling back first keeps the next borrower from inheriting a transaction that someone else
  // left open.
  if (connection_->in_transaction()) (void)connection_->execute_script("ROLLBACK");
  pool_->give_back(std::move(connection_));
}

void PooledConnection::close() {
  if (!connection_ || !pool_) return;
  connection_.reset();
  // connection_ is already null here, so the destructor later does nothing, and forget_one frees
  // the slot in open_.
  pool_->forget_one();
}

std::expected<std::shared_ptr<Pool>, std::string> Pool::open(PoolOptions options) {
  std::error_code ec;
  // Checked before the first connection opens the file, so WAL mode is set only on a file this
  // call creates; the mode is stored in the file itself, so later opens keep it.
  const bool existed = std::filesystem::exists(options.file, ec);
  auto pool = std::make_shared<Pool>(std::move(options));
  auto first = pool->connect();
  if (!first) return std::unexpected(first.error());
  if (!existed) {
    auto wal = (*first)->execute_script("PRAGMA journal_mode = WAL");
    if (!wal) return std::unexpected(wal.error());
  }
  {
    std::lock_guard lock(pool->mutex_);
    // open_ becomes 1 only once the first connection succeeded; on any failure the pool is
    // discarded without ever having been counted.
    pool->open_ = 1;
  }
  pool->give_back(std::move(*first));
  return pool;
}

std::expected<std::unique_ptr<Connection>, std::string> Pool::connect() const {
  return Connection::open(ConnectOptions{options_.file, true, options_.busy_timeout, options_.file_folders});
}

std::expected<PooledConnection, std::string> Pool::acquire() {
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = now + options_.acquire_timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) return std::unexpected("attempted to acquire a connection on a closed pool");
    while (!idle_.empty()) {
      // The connection given back last is taken first: its prepared
      // statements and pages are the warm ones, where taking them in turn
      // would make every connection prepare every statement. The one that
      // waited longest is at the front and is closed once it is too old.
      const auto at = std::chrono::steady_clock::now();
      const auto expired = [&](const Idle& idle) {
        return at - idle.since > options_.idle_timeout || at - idle.connection->opened_at() > options_.max_lifetime;
      };
      const bool oldest_expired = expired(idle_.front());
      // The oldest connection is taken only when it has expired, so that it gets closed; otherwise
      // the newest one is taken.
      Idle idle = std::move(oldest_expired ? idle_.front() : idle_.back());
      if (oldest_expired) idle_.pop_front();
      else idle_.pop_back();
      // One expired connection is closed on each pass, outside the lock so other threads are not
      // held up while it closes, and the loop looks again.
      if (expired(idle)) {
        --open_;
        lock.unlock();
        idle.connection.reset();
        lock.lock();
        continue;
      }
      return PooledConnection(shared_from_this(), std::move(idle.connection));
    }
    // The slot is reserved before the lock is released, so concurrent callers cannot open more
    // than max_connections; if connecting fails, forget_one gives the slot back.
    if (open_ < options_.max_connections) {
      ++open_;
      lock.unlock();
      auto connection = connect();
      if (!connection) {
        forget_one();
        return std::unexpected(connection.error());
      }
      return PooledConnection(shared_from_this(), std::move(*connection));
    }
    // A wake-up, whether real or spurious, loops back. A timeout gives up only when there is still
    // no idle connection and no free slot.
    if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_ >= options_.max_connections)
      return std::unexpected("pool timed out while waiting for an open connection");
  }
}

void Pool::give_back(std::unique_ptr<Connection> connection) {
  std::unique_lock lock(mutex_);
  // A connection returned to a closed pool, or one past max_lifetime, is dropped rather than kept,
  // and a waiter is woken so it can open a fresh one.
  if (closed_ ||
      std::chrono::steady_clock::now() - connection->opened_at() > options_.max_lifetime) {
    --open_;
    lock.unlock();
    connection.reset();
    returned_.notify_one();
    return;
  }
  idle_.push_back(Idle{std::move(connection), std::chrono::steady_clock::now()});
  lock.unlock();
  returned_.notify_one();
}

void Pool::forget_one() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  returned_.notify_one();
}

void Pool::close() {
  std::deque<Idle> closing;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Only the idle connections are counted off here; connections on loan are counted off by
    // give_back, which drops them because closed_ is set.
    open_ -= idle_.size();
    closing.swap(idle_);
  }
  returned_.notify_all();
  closing.clear();
}

std::size_t Pool::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::expected<Transaction, std::string> Transaction::begin(PooledConnection connection) {
  auto begun = connection->execute_script("BEGIN");
  if (!begun) return std::unexpected(begun.error());
  return Transaction(std::move(connection));
}

Transaction::~Transaction() {
  // A moved-from or committed Transaction has open_ false. The PooledConnection member then gives
  // the connection back.
  if (open_ && connection_ && connection_->in_transaction())
    (void)connection_->execute_script("ROLLBACK");
}

std::expected<void, std::string> Transaction::commit() {
  auto done = connection_->execute_script("COMMIT");
  // A failed COMMIT leaves open_ true, so the destructor still rolls back.
  if (done) open_ = false;
  return done;
}

}  // namespace fq::sql

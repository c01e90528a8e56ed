#pragma once
// The open connection pools by connection string, behind a read-write lock:
// registering or removing a pool takes the write lock. A pool is shared by
// whoever holds it: one removed or replaced here stays open for the work that
// still holds it (a restore, a backup, an import), and closes once nothing does.
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/sql/pool.hpp"

namespace fq::sql {

class DatabaseRegistry {
 public:
  class Reader {
   public:
    explicit Reader(const DatabaseRegistry& registry)
        : lock_(registry.mutex_), pools_(registry.pools_) {}
    std::shared_ptr<Pool> find(std::string_view name) const {
      auto it = pools_.find(name);
      return it == pools_.end() ? nullptr : it->second;
    }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const std::map<std::string, std::shared_ptr<Pool>, std::less<>>& pools_;
  };

  class Writer {
   public:
    explicit Writer(DatabaseRegistry& registry) : lock_(registry.mutex_), pools_(registry.pools_) {}
    std::shared_ptr<Pool> find(std::string_view name) const {
      auto it = pools_.find(name);
      return it == pools_.end() ? nullptr : it->second;
    }
    // Registers `pool` under `name` in place of any earlier one.
    void put(const std::string& name, std::shared_ptr<Pool> pool) { pools_[name] = std::move(pool); }
    // Removes the pool; false when none was registered.
    bool remove(std::string_view name) {
      auto it = pools_.find(name);
      if (it == pools_.end()) return false;
      pools_.erase(it);
      return true;
    }
    // As the program ends: every pool closes, whoever holds it.
    void remove_all() {
      for (auto& [name, pool] : pools_) pool->close();
      pools_.clear();
    }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    std::map<std::string, std::shared_ptr<Pool>, std::less<>>& pools_;
  };

  Reader read() const { return Reader(*this); }
  Writer write() { return Writer(*this); }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<Pool>, std::less<>> pools_;
};

}  // namespace fq::sql

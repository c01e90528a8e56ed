#pragma once
// The open connection pools by connection string, behind a read-write lock:
// users of a pool hold the read lock while they work with it; registering or
// closing a pool takes the write lock, so it waits for them.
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
    // Registers `pool` under `name`, closing the pool it replaces.
    void put(const std::string& name, std::shared_ptr<Pool> pool) {
      auto& slot = pools_[name];
      if (slot) slot->close();
      slot = std::move(pool);
    }
    // Closes and removes the pool; false when none was registered.
    bool remove(std::string_view name) {
      auto it = pools_.find(name);
      if (it == pools_.end()) return false;
      it->second->close();
      pools_.erase(it);
      return true;
    }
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

#pragma once
// Shared state looked up by its type. Each type is registered once, at start;
// a second registration of the same type is a start-up fault.
#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace fq {

class DuplicateStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class StateRegistry {
 public:
  template <class T> void manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(typeid(T), std::move(value));
    if (!inserted)
      throw DuplicateStateError(std::string("state for type ") + typeid(T).name() +
                                " is already managed");
  }

  template <class T> T* try_get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(typeid(T));
    if (it == values_.end()) return nullptr;
    return std::any_cast<const std::shared_ptr<T>&>(it->second).get();
  }

  template <class T> T& get() const {
    if (T* value = try_get<T>()) return *value;
    throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace fq

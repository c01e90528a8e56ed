#pragma once
// Generic passwords kept by the desktop's secret store, named by service and
// entry. There is no plaintext fallback: without a secret store every call fails.
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace fq {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // nullopt when no item exists; an error text when the store cannot be read.
  virtual std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                                     const std::string& entry) = 0;
  // Creates or replaces the item.
  virtual std::expected<void, std::string> set(const std::string& service, const std::string& entry,
                                               const std::string& secret) = 0;
  // Removing a missing item is success.
  virtual std::expected<void, std::string> remove(const std::string& service,
                                                  const std::string& entry) = 0;
  // True when there is no secret store on this system at all (as opposed to
  // one that refuses): nothing can have been kept in it, so nothing is lost.
  virtual bool absent() { return false; }
};

// The Secret Service (GNOME Keyring, KWallet) over libsecret, default collection.
class SecretServiceKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                             const std::string& entry) override;
  std::expected<void, std::string> set(const std::string& service, const std::string& entry,
                                       const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service,
                                          const std::string& entry) override;
  // No session bus, or no Secret Service owning or able to own its name on it.
  bool absent() override;
};

// Items in memory, for tests; `failure` makes every call fail with that text.
class MemoryKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                             const std::string& entry) override;
  std::expected<void, std::string> set(const std::string& service, const std::string& entry,
                                       const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service,
                                          const std::string& entry) override;

  void fail_with(std::string text);
  // Calls fail as with fail_with, and the store counts as not there at all.
  void go_absent(std::string text);
  bool absent() override;
  std::optional<std::string> peek(const std::string& service, const std::string& entry) const;
  // Every item of one service, by entry name.
  std::map<std::string, std::string> items(const std::string& service) const;

 private:
  mutable std::mutex mutex_;
  std::string failure_;
  bool absent_ = false;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace fq

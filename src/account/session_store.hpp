#pragma once
// The remembered session: one refresh token and its account, kept by the
// keychain so a kept sign-in survives a restart. The access token is never stored.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "account/account.hpp"
#include "platform/keychain.hpp"

namespace fq {

inline constexpr const char* kKeychainService = "com.fernquill.journal";
inline constexpr const char* kSessionEntry = "account-session";

struct SavedSession {
  std::string refresh_token;
  Account account;
};

// {"refreshToken":…,"account":{"id":…,"email":…,"fullName":…}}, compact.
std::string saved_session_text(const SavedSession& saved);
// Anything but exactly one such object (white space around allowed) is nothing.
std::optional<SavedSession> parse_saved_session(const std::string& text);

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual std::expected<std::optional<SavedSession>, std::string> load() = 0;
  virtual std::expected<void, std::string> save(const SavedSession& saved) = 0;
  virtual std::expected<void, std::string> clear() = 0;
  // No store on this system at all, so nothing can have been remembered in it.
  virtual bool absent() { return false; }
};

// The item "account-session" of the service "com.fernquill.journal".
class KeychainSessionStore final : public SessionStore {
 public:
  explicit KeychainSessionStore(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}
  std::expected<std::optional<SavedSession>, std::string> load() override;
  std::expected<void, std::string> save(const SavedSession& saved) override;
  std::expected<void, std::string> clear() override;
  bool absent() override { return keychain_->absent(); }

 private:
  std::shared_ptr<Keychain> keychain_;
};

}  // namespace fq

/*
 * Lets a run refuse its AI keys and remember which kinds had a key set aside. hold_back_ai_keys
 * wraps the keychain held in the shared KeychainAccess state in HeldBackKeys. That wrapper fails
 * every get, set and remove of an entry starting with "ai-key-" and passes all other entries to
 * the wrapped keychain. The SetAsideKeys functions read and change the shared set of kinds under
 * its mutex; when that state is absent they do nothing or answer false.
 */
#include "ai/key_switch.hpp"

#include <memory>

#include "platform/keychain_access.hpp"
#include "platform/services.hpp"

namespace fq {

namespace {

// The run's keychain with the AI key entries closed; the session's entries
// (its store holds the keychain itself) are not affected.
class HeldBackKeys final : public Keychain {
 public:
  HeldBackKeys(std::shared_ptr<Keychain> keychain, std::string reason)
      : keychain_(std::move(keychain)), reason_(std::move(reason)) {}

  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                             const std::string& entry) override {
    if (held(entry)) return std::unexpected(reason_);
    return keychain_->get(service, entry);
  }
  std::expected<void, std::string> set(const std::string& service, const std::string& entry,
                                       const std::string& secret) override {
    if (held(entry)) return std::unexpected(reason_);
    return keychain_->set(service, entry, secret);
  }
  std::expected<void, std::string> remove(const std::string& service, const std::string& entry) override {
    if (held(entry)) return std::unexpected(reason_);
    return keychain_->remove(service, entry);
  }

 private:
  static bool held(const std::string& entry) { return entry.starts_with("ai-key-"); }

  std::shared_ptr<Keychain> keychain_;
  std::string reason_;
};

}  // namespace

void hold_back_ai_keys(Services& services, std::string reason) {
  auto* access = services.state().try_get<KeychainAccess>();
  if (!access || !access->keychain) return;
  // Wraps whatever keychain is in place, so a second call nests the wrappers and the outer reason
  // is the one reported.
  access->keychain = std::make_shared<HeldBackKeys>(access->keychain, std::move(reason));
}

void note_set_aside_keys(Services& services, const std::vector<std::string>& kinds) {
  auto* notes = services.state().try_get<SetAsideKeys>();
  if (!notes) return;
  std::lock_guard lock(notes->mutex);
  // The set holds each kind once, and its transparent comparator lets the lookups below search
  // with a string_view without building a string.
  notes->kinds.insert(kinds.begin(), kinds.end());
}

bool key_set_aside(Services& services, std::string_view kind) {
  auto* notes = services.state().try_get<SetAsideKeys>();
  if (!notes) return false;
  std::lock_guard lock(notes->mutex);
  return notes->kinds.contains(kind);
}

void end_set_aside_note(Services& services, std::string_view kind) {
  auto* notes = services.state().try_get<SetAsideKeys>();
  if (!notes) return;
  std::lock_guard lock(notes->mutex);
  if (auto it = notes->kinds.find(kind); it != notes->kinds.end()) notes->kinds.erase(it);
}

}  // namespace fq

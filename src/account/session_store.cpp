/*
 * Converts the remembered session to and from compact JSON text. KeychainSessionStore keeps that
 * text under one keychain entry, and its load, save and clear pass straight to the keychain.
 */
#include "account/session_store.hpp"

namespace fq {

std::string saved_session_text(const SavedSession& saved) {
  OrderedJson out = OrderedJson::object();
  out["refreshToken"] = saved.refresh_token;
  out["account"] = account_to_json(saved.account);
  return out.dump();
}

std::optional<SavedSession> parse_saved_session(const std::string& text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  auto token = value.find("refreshToken");
  auto account = value.find("account");
  // A missing or mistyped required field rejects the whole text.
  if (token == value.end() || !token->is_string() || account == value.end() || !account->is_object())
    return std::nullopt;
  auto id = account->find("id");
  auto email = account->find("email");
  if (id == account->end() || !id->is_string() || email == account->end() || !email->is_string())
    return std::nullopt;
  SavedSession saved{token->get<std::string>(), {id->get<std::string>(), email->get<std::string>(), {}}};
  auto name = account->find("fullName");
  // fullName may be absent or null for no name; any other non-string value rejects the text.
  if (name != account->end() && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    saved.account.full_name = name->get<std::string>();
  }
  return saved;
}

std::expected<std::optional<SavedSession>, std::string> KeychainSessionStore::load() {
  auto text = keychain_->get(kKeychainService, kSessionEntry);
  if (!text) return std::unexpected(text.error());
  // A missing entry and an unparsable one both load as no saved session rather than as an error.
  if (!*text) return std::optional<SavedSession>{};
  return parse_saved_session(**text);
}

std::expected<void, std::string> KeychainSessionStore::save(const SavedSession& saved) {
  return keychain_->set(kKeychainService, kSessionEntry, saved_session_text(saved));
}

std::expected<void, std::string> KeychainSessionStore::clear() {
  return keychain_->remove(kKeychainService, kSessionEntry);
}

}  // namespace fq

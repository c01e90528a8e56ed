#pragma once
// The requests every account operation goes through, the session's validity
// and refresh, installing a token response, sign-out and the current account id.
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_error.hpp"
#include "account/auth.hpp"

namespace fq {

template <class T> using AccountResult = std::expected<T, AccountError>;

struct ServerReply {
  long status = 0;
  Json body;  // null when empty or not JSON
};

// Proof that the caller holds Auth's session lock.
using SessionLock = std::unique_lock<std::mutex>;

AccountResult<ServerReply> send_account_request(Auth& auth, std::string_view method, std::string_view path,
                                                const Json& body, const std::optional<std::string>& bearer);

// A path below "auth/v1/"; failure replies are mapped.
AccountResult<Json> auth_request(Auth& auth, std::string_view path, const Json& body,
                                 const std::optional<std::string>& bearer = std::nullopt,
                                 std::string_view method = "POST");

// An Edge Function with the session's access token; the reply is not judged.
AccountResult<ServerReply> function_request(Auth& auth, std::string_view name, const Json& body);

// An access token valid for more than 60 more seconds, refreshing when needed.
AccountResult<std::string> valid_access_token(Auth& auth);

// A session the server has confirmed. It is signed in for this run even when
// the keychain failed to keep it; `keychain_error` then says why.
struct InstalledSession {
  Account account;
  std::optional<std::string> keychain_error;
};

// The account, plus "notRemembered": true when the keychain could not keep the session.
OrderedJson installed_session_json(const InstalledSession& installed);

// A keychain failure after the refresh only reaches standard error: the new
// tokens are in memory, and the spent refresh token is never needed again.
AccountResult<Account> refresh_session(Auth& auth, SessionLock& lock, const std::string& refresh_token);
// Fails only for a reply that is not a token response.
AccountResult<InstalledSession> install_session(Auth& auth, SessionLock& lock, const Json& reply, bool remember);

AccountResult<InstalledSession> sign_in_with_grant(Auth& auth, std::string_view path, const Json& body,
                                                   bool remember);

AccountResult<void> sign_out_session(Auth& auth);

std::optional<std::string> current_account_id(Auth& auth);

}  // namespace fq

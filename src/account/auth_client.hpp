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

AccountResult<Account> refresh_session(Auth& auth, SessionLock& lock, const std::string& refresh_token);
AccountResult<Account> install_session(Auth& auth, SessionLock& lock, const Json& reply, bool remember);

AccountResult<Account> sign_in_with_grant(Auth& auth, std::string_view path, const Json& body, bool remember);

AccountResult<void> sign_out_session(Auth& auth);

std::optional<std::string> current_account_id(Auth& auth);

}  // namespace fq

/*
 * Carries every account request and keeps Auth's session current. send_account_request builds and
 * sends the HTTP request, and auth_request adds the auth/v1/ prefix and maps failure replies.
 * valid_access_token and refresh_session renew tokens, and install_session puts a token response
 * into memory and the store. Functions taking a SessionLock expect session_mutex to be held
 * already, so a refresh and its install happen under one lock. Once the server has confirmed a
 * session, keychain failures only reach standard error or notRemembered.
 */
#include "account/auth_client.hpp"

#include <iostream>

namespace fq {

namespace {

AccountError keychain_error(const std::string& text) { return {"keychain", text}; }

}  // namespace

AccountResult<ServerReply> send_account_request(Auth& auth, std::string_view method, std::string_view path,
                                                const Json& body, const std::optional<std::string>& bearer) {
  // Missing server settings fail here as notConfigured, before the HTTP client is checked.
  if (!auth.server) return std::unexpected(AccountError{"notConfigured", kNotConfiguredMessage});
  if (!auth.client) return std::unexpected(AccountError{"offline", "no HTTP client"});
  OutgoingRequest request;
  request.method = std::string(method);
  // base_url has no trailing slash, so exactly one "/" joins it to the path.
  request.url = auth.server->base_url + "/" + std::string(path);
  request.headers.emplace_back("apikey", auth.server->publishable_key);
  request.headers.emplace_back("Content-Type", "application/json");
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  request.body = body.dump();  // Json keeps object keys sorted
  auto response = auth.client->send(request);
  if (!response) return std::unexpected(AccountError{"offline", response.error()});
  // A reply that broke off after its status is as good as none.
  if (response->body_error) return std::unexpected(AccountError{"offline", *response->body_error});
  // An empty or non-JSON body becomes null rather than an error, so the status can still be
  // mapped.
  Json parsed = Json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) parsed = nullptr;
  return ServerReply{response->status, std::move(parsed)};
}

AccountResult<Json> auth_request(Auth& auth, std::string_view path, const Json& body,
                                 const std::optional<std::string>& bearer, std::string_view method) {
  auto reply = send_account_request(auth, method, "auth/v1/" + std::string(path), body, bearer);
  if (!reply) return std::unexpected(reply.error());
  // Only status 200–299 is success, and its body is returned as parsed, possibly null.
  if (reply->status >= 200 && reply->status <= 299) return std::move(reply->body);
  return std::unexpected(map_error_reply(reply->status, reply->body));
}

AccountResult<ServerReply> function_request(Auth& auth, std::string_view name, const Json& body) {
  auto token = valid_access_token(auth);
  if (!token) return std::unexpected(token.error());
  return send_account_request(auth, "POST", "functions/v1/" + std::string(name), body, *token);
}

AccountResult<std::string> valid_access_token(Auth& auth) {
  SessionLock lock(auth.session_mutex);
  const std::uint64_t now = auth.clock();
  std::string refresh_token;
  if (auth.session) {
    // The 60-second margin keeps a token from expiring in flight; otherwise the refresh token
    // comes from memory or, after a restart, from the keychain.
    if (auth.session->expires_at > now + 60) return auth.session->access_token;
    refresh_token = auth.session->refresh_token;
  } else {
    auto saved = auth.session_store->load();
    if (!saved) return std::unexpected(keychain_error(saved.error()));
    if (!*saved) return std::unexpected(AccountError{"signedOut", "Not signed in."});
    refresh_token = (*saved)->refresh_token;
  }
  auto refreshed = refresh_session(auth, lock, refresh_token);
  if (!refreshed) return std::unexpected(refreshed.error());
  // The lock has been held since the start, so this is the session refresh_session just installed.
  return auth.session->access_token;
}

OrderedJson installed_session_json(const InstalledSession& installed) {
  OrderedJson out = account_to_json(installed.account);
  if (installed.keychain_error) out["notRemembered"] = true;
  return out;
}

AccountResult<Account> refresh_session(Auth& auth, SessionLock& lock, const std::string& refresh_token) {
  // With no session in memory the token came from the keychain, so the renewed session is
  // remembered again.
  const bool remember = auth.session ? auth.session->remember : true;
  auto reply = auth_request(auth, "token?grant_type=refresh_token", Json{{"refresh_token", refresh_token}});
  if (reply) {
    auto installed = install_session(auth, lock, *reply, remember);
    if (!installed) return std::unexpected(installed.error());
    return installed->account;
  }
  // Only signedOut forgets the session and the keychain entry; offline or server errors leave both
  // for a later retry.
  if (reply.error().code == "signedOut") {
    auth.session.reset();
    if (auto cleared = auth.session_store->clear(); !cleared)
      return std::unexpected(keychain_error(cleared.error()));
  }
  return std::unexpected(reply.error());
}

AccountResult<InstalledSession> install_session(Auth& auth, SessionLock&, const Json& reply, bool remember) {
  auto tokens = read_tokens(reply);
  if (!tokens) return std::unexpected(AccountError{"server", tokens.error()});
  const std::uint64_t expires_at = token_expiry(*tokens, auth.clock());
  // The server has already spent the code, password grant or refresh token:
  // the session holds for this run whatever the keychain says.
  auth.session = Session{tokens->access_token, tokens->refresh_token, expires_at, tokens->account, remember};
  InstalledSession installed{tokens->account, std::nullopt};
  // When remember is false the store is cleared instead, so an earlier kept sign-in does not come
  // back on restart.
  if (remember) {
    if (auto saved = auth.session_store->save({tokens->refresh_token, tokens->account}); !saved) {
      std::cerr << "Could not remember the session: " << saved.error() << std::endl;
      installed.keychain_error = saved.error();
    }
  } else if (auto cleared = auth.session_store->clear(); !cleared) {
    // Nothing new is kept; an older remembered session may outlive this sign-in.
    std::cerr << "Could not forget the remembered session: " << cleared.error() << std::endl;
  }
  return installed;
}

AccountResult<InstalledSession> sign_in_with_grant(Auth& auth, std::string_view path, const Json& body, bool remember) {
  auto reply = auth_request(auth, path, body);
  if (!reply) return std::unexpected(reply.error());
  // The lock is taken only after the reply arrives, so the network wait does not block other
  // session users.
  SessionLock lock(auth.session_mutex);
  return install_session(auth, lock, *reply, remember);
}

AccountResult<void> sign_out_session(Auth& auth) {
  SessionLock lock(auth.session_mutex);
  std::optional<Session> session = std::move(auth.session);
  // Moving out of an optional leaves it engaged, so reset is what actually drops the session.
  auth.session.reset();
  // Server logout is tried only with an unexpired access token, and its result is ignored; the
  // local sign-out happens either way.
  if (session && auth.clock() < session->expires_at)
    (void)auth_request(auth, "logout?scope=local", Json::object(), session->access_token);
  // Without any secret store nothing was remembered, so there is nothing left to forget.
  if (auto cleared = auth.session_store->clear(); !cleared && !auth.session_store->absent())
    return std::unexpected(keychain_error(cleared.error()));
  return {};
}

std::optional<std::string> current_account_id(Auth& auth) {
  {
    SessionLock lock(auth.session_mutex);
    if (auth.session) return auth.session->account.id;
  }
  // The lock is released before the keychain read, and a load failure reads as no account.
  auto saved = auth.session_store->load();
  if (!saved || !*saved) return std::nullopt;
  return (*saved)->account.id;
}

}  // namespace fq

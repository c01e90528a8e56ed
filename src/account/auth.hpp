#pragma once
// The account client, shared state for the whole run: the server settings,
// one HTTP client, the remembered-session store and the signed-in session.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/account.hpp"
#include "account/server_config.hpp"
#include "account/session_store.hpp"
#include "platform/http_client.hpp"

namespace fq {

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  Account account;
  bool remember = false;  // also kept by the session store
};

// Whole Unix seconds of the system clock (0 before 1970).
std::uint64_t system_unix_seconds();

struct Auth {
  std::optional<ServerConfig> server;
  std::shared_ptr<SessionStore> session_store;
  std::shared_ptr<HttpClient> client;
  std::function<std::uint64_t()> clock = system_unix_seconds;

  // Held across a refresh, so concurrent callers never spend one refresh token twice.
  std::mutex session_mutex;
  std::optional<Session> session;

  // The account deleted on the server in this run; only its local data may be forgotten.
  std::mutex deleted_mutex;
  std::optional<std::string> deleted_account_id;
};

// The run's Auth: settings from the build, the keychain store and an HTTP client
// with a 10 s total and 5 s connect time-out. Fails when the client cannot be built.
std::expected<std::shared_ptr<Auth>, std::string> make_auth(std::string_view server_url,
                                                            std::string_view server_key,
                                                            std::shared_ptr<SessionStore> store);

}  // namespace fq

/*
 * Supplies the default clock and builds the run's shared Auth; server settings may be absent, and
 * the Auth is then still built, so each request fails later as notConfigured.
 */
#include "account/auth.hpp"

#include <chrono>

namespace fq {

std::uint64_t system_unix_seconds() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock before 1970 reads as 0 rather than wrapping.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::expected<std::shared_ptr<Auth>, std::string> make_auth(std::string_view server_url,
                                                            std::string_view server_key,
                                                            std::shared_ptr<SessionStore> store) {
  auto client = HttpClient::create({std::chrono::seconds(10), std::chrono::seconds(5)});
  if (!client) return std::unexpected(client.error());
  auto auth = std::make_shared<Auth>();
  auth->server = server_config_from_build(server_url, server_key);
  auth->session_store = std::move(store);
  auth->client = std::move(*client);
  return auth;
}

}  // namespace fq

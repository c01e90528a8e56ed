#pragma once
// The development account server (tools/dev-account-server) started for a
// test on 127.0.0.1 in scriptable mode, with a throwaway data folder.
#include <string>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/json.hpp"
#include "support/test_app.hpp"

namespace fq::testing {

class DevAccountServer {
 public:
  explicit DevAccountServer(std::vector<std::string> extra_options = {});
  ~DevAccountServer();
  DevAccountServer(const DevAccountServer&) = delete;
  DevAccountServer& operator=(const DevAccountServer&) = delete;

  const std::string& url() const { return url_; }
  const std::string& key() const { return key_; }

  // Queues one reply: {"match": part of the target, "status", "body" | "raw", "delayMs", "times"}.
  void script(const Json& reply);
  // Every request received since the start or the last reset.
  Json requests();
  // The last code sent to `email` for "signup" or "recovery".
  std::string code_for(const std::string& email, const std::string& kind);
  void reset();

 private:
  void stop();
  Json admin(const std::string& method, const std::string& path, const Json& body = Json::object());

  TempDir data_;
  int pid_ = -1;
  int output_ = -1;
  std::string url_;
  std::string key_;
  std::shared_ptr<HttpClient> client_;
};

// A loopback port that nothing listens on.
int closed_loopback_port();

}  // namespace fq::testing

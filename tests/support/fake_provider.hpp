#pragma once
// The scriptable fake AI provider (tools/fake-ai-provider/server.mjs), run
// under node for one test fixture and spoken to over its admin endpoints.
#include <string>
#include <sys/types.h>

#include "platform/json.hpp"

namespace fq::testing {

class FakeProvider {
 public:
  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  const std::string& url() const { return url_; }

  // Queues replies for "METHOD /path" (see the server's header comment).
  void script(const std::string& route, const Json& replies, bool sticky = false);
  void configure(const Json& settings);
  void reset();
  // The requests the providers' routes received, in order.
  Json requests();
  // The parsed JSON bodies of the requests to one route.
  Json bodies(const std::string& method, const std::string& path);

 private:
  Json admin(const std::string& method, const std::string& path, const Json& body);
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace fq::testing

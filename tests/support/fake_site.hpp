#pragma once
// A scripted HTTP/1.1 site on 127.0.0.1 for native tests of commands that
// talk to a web server: each request is answered by `respond`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fq::testing {

struct SiteReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool hang = false;       // accept the request and never answer
  bool keep_open = false;  // answer, then keep the connection open (keep-alive)
};

struct SiteRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
};

class FakeSite {
 public:
  explicit FakeSite(std::function<SiteReply(const SiteRequest&)> respond);
  ~FakeSite();
  std::string origin() const;  // "http://127.0.0.1:port"
  std::vector<SiteRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fq::testing

#include <gtest/gtest.h>

#include "platform/serve_access.hpp"

namespace fq::serve {
namespace {

http::RequestHead head(std::string method, std::string target,
                       std::map<std::string, std::string> headers) {
  http::RequestHead h;
  h.method = std::move(method);
  h.target = std::move(target);
  h.headers = std::move(headers);
  return h;
}

TEST(ServeAccessTest, VerdictTable) {
  AccessCheck access{5000, "secret"};
  const std::string host = "127.0.0.1:5000", origin = "http://127.0.0.1:5000";
  const std::string cookie = "fq_key_5000=secret";
  struct Case {
    const char* name;
    http::RequestHead request;
    Verdict verdict;
  };
  const Case cases[] = {
      {"key in url", head("GET", "/?key=secret", {{"host", host}}), Verdict::AcceptKey},
      {"wrong key in url", head("GET", "/?key=nope", {{"host", host}}), Verdict::Forbidden},
      {"no key", head("GET", "/index.html", {{"host", host}}), Verdict::Forbidden},
      {"cookie", head("GET", "/index.html", {{"host", host}, {"cookie", cookie}}), Verdict::Allow},
      {"cookie of another port",
       head("GET", "/", {{"host", host}, {"cookie", "fq_key_5001=secret"}}), Verdict::Forbidden},
      {"rebound host name",
       head("GET", "/", {{"host", "evil.example:5000"}, {"cookie", cookie}}), Verdict::WrongHost},
      {"no host", head("GET", "/", {{"cookie", cookie}}), Verdict::WrongHost},
      {"command from the page",
       head("POST", "/ipc/app_info", {{"host", host}, {"cookie", cookie}, {"origin", origin}}),
       Verdict::Allow},
      {"command without origin",
       head("POST", "/ipc/app_info", {{"host", host}, {"cookie", cookie}}), Verdict::Forbidden},
      {"command from another site",
       head("POST", "/ipc/app_info",
            {{"host", host}, {"cookie", cookie}, {"origin", "http://evil.example"}}),
       Verdict::Forbidden},
      {"cross-site fetch",
       head("GET", "/index.html", {{"host", host}, {"cookie", cookie}, {"sec-fetch-site", "cross-site"}}),
       Verdict::Forbidden},
  };
  for (const auto& c : cases) EXPECT_EQ(access.check(c.request), c.verdict) << c.name;
}

}  // namespace
}  // namespace fq::serve

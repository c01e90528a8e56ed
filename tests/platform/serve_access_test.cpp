/*
 * Feeds hand-built request heads to AccessCheck and checks its verdict, plus, for allowed
 * requests, the application path left after the key is stripped. The table fixes the rules. The
 * key must be the exact first path segment, and the Host must equal what app_host built from the
 * label and port. A POST command must carry that same origin. A Sec-Fetch-Site of cross-site or
 * same-site is refused, while none and same-origin pass.
 */
#include <gtest/gtest.h>

#include "platform/serve_access.hpp"

namespace fq::serve {
namespace {

// Header names in the table are all lowercase.
http::RequestHead head(std::string method, std::string target,
                       std::map<std::string, std::string> headers) {
  http::RequestHead h;
  h.method = std::move(method);
  h.target = std::move(target);
  h.headers = std::move(headers);
  return h;
}

TEST(ServeAccessTest, VerdictTable) {
  // The allowed cases send host as their Host, so app_host("fq-0a1b", 5000) must produce
  // "fq-0a1b.localhost:5000".
  AccessCheck access{app_host("fq-0a1b", 5000), "secret"};
  const std::string host = "fq-0a1b.localhost:5000", origin = "http://fq-0a1b.localhost:5000";
  struct Case {
    const char* name;
    http::RequestHead request;
    Verdict verdict;
    // Compared only when the verdict is Allow. The key and any query are gone from it, so
    // "/secret/assets/a.js?v=1" gives "/assets/a.js".
    std::string app_path = "";
  };
  // Only the case-sensitive key as the whole first segment opens the app. The key alone, without a
  // trailing slash, gets AddSlash, and a key in a query, a cookie or a later segment counts for
  // nothing. A Host that differs, even another loopback name, gives WrongHost rather than
  // Forbidden.
  const Case cases[] = {
      {"the page", head("GET", "/secret/", {{"host", host}}), Verdict::Allow, "/"},
      {"an asset", head("GET", "/secret/assets/a.js?v=1", {{"host", host}}), Verdict::Allow, "/assets/a.js"},
      {"bare key", head("GET", "/secret", {{"host", host}}), Verdict::AddSlash},
      {"no key", head("GET", "/index.html", {{"host", host}}), Verdict::Forbidden},
      {"root", head("GET", "/", {{"host", host}}), Verdict::Forbidden},
      {"wrong key", head("GET", "/secreT/", {{"host", host}}), Verdict::Forbidden},
      {"key prefix", head("GET", "/secretx/", {{"host", host}}), Verdict::Forbidden},
      {"key as a query", head("GET", "/?key=secret", {{"host", host}}), Verdict::Forbidden},
      // Nothing ambient authorises: a cookie with the key is no key.
      {"cookie", head("GET", "/index.html", {{"host", host}, {"cookie", "fq_key_5000=secret"}}), Verdict::Forbidden},
      {"key deeper in the path", head("GET", "/x/secret/", {{"host", host}}), Verdict::Forbidden},
      {"rebound host name", head("GET", "/secret/", {{"host", "evil.example:5000"}}), Verdict::WrongHost},
      {"another port", head("GET", "/secret/", {{"host", "fq-0a1b.localhost:5001"}}), Verdict::WrongHost},
      // An origin anyone could have prepared earlier (a service worker planted for it) is not ours.
      {"the loopback address", head("GET", "/secret/", {{"host", "127.0.0.1:5000"}}), Verdict::WrongHost},
      {"plain localhost", head("GET", "/secret/", {{"host", "localhost:5000"}}), Verdict::WrongHost},
      {"the IPv6 loopback", head("GET", "/secret/", {{"host", "[::1]:5000"}}), Verdict::WrongHost},
      {"another run's label", head("GET", "/secret/", {{"host", "fq-9f9f.localhost:5000"}}), Verdict::WrongHost},
      {"a label around ours", head("GET", "/secret/", {{"host", "x.fq-0a1b.localhost:5000"}}), Verdict::WrongHost},
      {"no port", head("GET", "/secret/", {{"host", "fq-0a1b.localhost"}}), Verdict::WrongHost},
      {"no host", head("GET", "/secret/", {}), Verdict::WrongHost},
      {"command from the page",
       head("POST", "/secret/ipc/app_info", {{"host", host}, {"origin", origin}, {"sec-fetch-site", "same-origin"}}),
       Verdict::Allow, "/ipc/app_info"},
      {"command without origin", head("POST", "/secret/ipc/app_info", {{"host", host}}), Verdict::Forbidden},
      {"command from another site",
       head("POST", "/secret/ipc/app_info", {{"host", host}, {"origin", "http://evil.example"}}), Verdict::Forbidden},
      {"command from another port",
       head("POST", "/secret/ipc/app_info", {{"host", host}, {"origin", "http://fq-0a1b.localhost:47900"}}),
       Verdict::Forbidden},
      {"command from another run's page",
       head("POST", "/secret/ipc/app_info", {{"host", host}, {"origin", "http://fq-9f9f.localhost:5000"}}),
       Verdict::Forbidden},
      {"command from the loopback address",
       head("POST", "/secret/ipc/app_info", {{"host", host}, {"origin", "http://127.0.0.1:5000"}}), Verdict::Forbidden},
      {"typed into the address bar", head("GET", "/secret/", {{"host", host}, {"sec-fetch-site", "none"}}),
       Verdict::Allow, "/"},
      {"cross-site fetch", head("GET", "/secret/", {{"host", host}, {"sec-fetch-site", "cross-site"}}),
       Verdict::Forbidden},
      // A page on another port of this machine is same-site, but not us.
      {"frame or fetch from another port", head("GET", "/secret/", {{"host", host}, {"sec-fetch-site", "same-site"}}),
       Verdict::Forbidden},
  };
  for (const auto& c : cases) {
    const Access verdict = access.check(c.request);
    EXPECT_EQ(verdict.verdict, c.verdict) << c.name;
    if (c.verdict == Verdict::Allow) EXPECT_EQ(verdict.app_path, c.app_path) << c.name;
  }
  // With an empty key, "//" has an empty first segment, and it is still refused rather than taken
  // for the key.
  EXPECT_EQ(AccessCheck({host, ""}).check(head("GET", "//", {{"host", host}})).verdict, Verdict::Forbidden);
}

}  // namespace
}  // namespace fq::serve

#include "platform/serve_access.hpp"

#include <fmt/format.h>

namespace fq::serve {

bool constant_time_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string AccessCheck::origin_of(const http::RequestHead& head) const {
  auto it = head.headers.find("host");
  return "http://" + (it == head.headers.end() ? std::string() : it->second);
}

Verdict AccessCheck::check(const http::RequestHead& head) const {
  auto host = head.headers.find("host");
  if (host == head.headers.end() ||
      (host->second != fmt::format("127.0.0.1:{}", port) &&
       host->second != fmt::format("localhost:{}", port)))
    return Verdict::WrongHost;

  if (auto offered = http::query_value(head.target, "key"))
    return constant_time_equal(*offered, key) ? Verdict::AcceptKey : Verdict::Forbidden;

  auto cookies = head.headers.find("cookie");
  auto cookie = cookies == head.headers.end() ? std::nullopt
                                              : http::cookie_value(cookies->second, cookie_name());
  if (!cookie || !constant_time_equal(*cookie, key)) return Verdict::Forbidden;

  if (auto site = head.headers.find("sec-fetch-site");
      site != head.headers.end() && site->second == "cross-site")
    return Verdict::Forbidden;

  // State-changing requests must come from the page itself.
  if (head.method != "GET" && head.method != "HEAD") {
    auto origin = head.headers.find("origin");
    if (origin == head.headers.end() || origin->second != origin_of(head)) return Verdict::Forbidden;
  }
  return Verdict::Allow;
}

}  // namespace fq::serve

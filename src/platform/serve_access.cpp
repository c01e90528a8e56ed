#include "platform/serve_access.hpp"

#include <fmt/format.h>

namespace fq::serve {

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string AccessCheck::origin_of(const http::RequestHead& head) const {
  auto it = head.headers.find("host");
  return "http://" + (it == head.headers.end() ? std::string() : it->second);
}

Access AccessCheck::check(const http::RequestHead& head) const {
  auto host = head.headers.find("host");
  if (host == head.headers.end() ||
      (host->second != fmt::format("127.0.0.1:{}", port) &&
       host->second != fmt::format("localhost:{}", port)))
    return {Verdict::WrongHost, {}};

  // Pages of other sites, and of other ports of this machine (same-site), get nothing.
  if (auto site = head.headers.find("sec-fetch-site");
      site != head.headers.end() && site->second != "same-origin" && site->second != "none")
    return {Verdict::Forbidden, {}};

  std::string_view path = http::path_of(head.target);
  if (path.size() < 2 || path.front() != '/') return {Verdict::Forbidden, {}};
  const auto slash = path.find('/', 1);
  const std::string_view offered = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  if (key.empty() || !constant_time_equal(offered, key)) return {Verdict::Forbidden, {}};
  if (slash == std::string_view::npos) return {Verdict::AddSlash, {}};

  // State-changing requests must come from the page itself.
  if (head.method != "GET" && head.method != "HEAD") {
    auto origin = head.headers.find("origin");
    if (origin == head.headers.end() || origin->second != origin_of(head)) return {Verdict::Forbidden, {}};
  }
  return {Verdict::Allow, path.substr(slash)};
}

}  // namespace fq::serve

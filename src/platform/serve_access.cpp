/*
 * Decides each browser request from its head alone. The checks run in order: the host, the fetch
 * site, the key in the first path segment, and then the origin for any method other than GET and
 * HEAD. The first check that fails sets the verdict.
 */
#include "platform/serve_access.hpp"

#include <fmt/format.h>

namespace fq::serve {

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only the length can show through timing; texts of equal length are compared over every byte.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string app_host(std::string_view label, std::uint16_t port) {
  return fmt::format("{}.localhost:{}", label, port);
}

Access AccessCheck::check(const http::RequestHead& head) const {
  auto name = head.headers.find("host");
  if (name == head.headers.end() || name->second != host) return {Verdict::WrongHost, {}};

  // Pages of other sites, and of other ports of this machine (same-site), get nothing.
  if (auto site = head.headers.find("sec-fetch-site");
      site != head.headers.end() && site->second != "same-origin" && site->second != "none")
    return {Verdict::Forbidden, {}};

  std::string_view path = http::path_of(head.target);
  // For "/abc/x", slash is 4, offered is "abc" and app_path is "/x"; "/abc" alone has no slash and
  // gets AddSlash.
  if (path.size() < 2 || path.front() != '/') return {Verdict::Forbidden, {}};
  const auto slash = path.find('/', 1);
  const std::string_view offered = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  // An empty key refuses everything, so an empty first segment never matches.
  if (key.empty() || !constant_time_equal(offered, key)) return {Verdict::Forbidden, {}};
  if (slash == std::string_view::npos) return {Verdict::AddSlash, {}};

  // State-changing requests must come from the page itself.
  if (head.method != "GET" && head.method != "HEAD") {
    auto from = head.headers.find("origin");
    if (from == head.headers.end() || from->second != origin()) return {Verdict::Forbidden, {}};
  }
  return {Verdict::Allow, path.substr(slash)};
}

}  // namespace fq::serve

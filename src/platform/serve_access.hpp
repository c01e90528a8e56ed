#pragma once
// Who may use the browser host: only requests naming our own loopback host
// (no DNS rebinding), carrying the per-run key (as the one-time ?key= of the
// printed URL, then as a cookie), and for commands coming from our own origin.
#include <cstdint>
#include <string>

#include "platform/http_message.hpp"

namespace fq::serve {

enum class Verdict { Allow, Forbidden, WrongHost, AcceptKey };

struct AccessCheck {
  std::uint16_t port;
  std::string key;

  Verdict check(const http::RequestHead& head) const;
  std::string origin_of(const http::RequestHead& head) const;  // "http://127.0.0.1:port"
  // Cookies are not kept apart by port, so the name carries it.
  std::string cookie_name() const { return "fq_key_" + std::to_string(port); }
};

bool constant_time_equal(const std::string& a, const std::string& b);

}  // namespace fq::serve

#pragma once
// Who may use the browser host. Nothing ambient (no cookie) authorises a
// request: the per-run key is the first segment of every path of the app
// ("/<key>/index.html"), so only the page opened at the printed address, and
// what it loads relative to itself, reaches the app. Requests must also name
// our own loopback host (no DNS rebinding), must not come from another site's
// page, and requests that change state must come from our own origin.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_message.hpp"

namespace fq::serve {

enum class Verdict {
  Allow,      // `app_path` is the path below the key
  Forbidden,
  WrongHost,
  AddSlash,   // the bare "/<key>": answered with a redirect to "/<key>/"
};

struct Access {
  Verdict verdict;
  std::string_view app_path;  // "/", "/index.html", "/ipc/app_info" ... (no query)
};

struct AccessCheck {
  std::uint16_t port;
  std::string key;

  // Needs only the request head: a body is read after the verdict.
  Access check(const http::RequestHead& head) const;
  std::string origin_of(const http::RequestHead& head) const;  // "http://" + Host
  std::string base_path() const { return "/" + key + "/"; }
};

bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace fq::serve

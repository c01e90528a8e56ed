#pragma once
// Who may use the browser host. Nothing ambient (no cookie) authorises a
// request: the per-run key is the first segment of every path of the app
// ("/<key>/index.html"), so only the page opened at the printed address, and
// what it loads relative to itself, reaches the app. The app's origin is a
// fresh host name under "localhost" for every run, so nothing another page
// left behind in the browser (a service worker, a cache) can run in it.
// Requests must name exactly that host (no DNS rebinding, no earlier run),
// must not come from another site's page, and requests that change state
// must come from our own origin.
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

// "<label>.localhost:<port>": the host part of the app's origin.
std::string app_host(std::string_view label, std::uint16_t port);

struct AccessCheck {
  std::string host;  // app_host(...)
  std::string key;

  // Needs only the request head: a body is read after the verdict.
  Access check(const http::RequestHead& head) const;
  std::string origin() const { return "http://" + host; }
  std::string base_path() const { return "/" + key + "/"; }
};

bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace fq::serve

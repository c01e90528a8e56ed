#pragma once
// The browser host: the same request handler served over HTTP on the
// loopback, on an origin of its own for every run ("<label>.localhost") and
// under a per-run secret path, for browsers and end-to-end tests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace fq {

// Limits applied before a request is trusted.
struct ServeLimits {
  std::size_t max_head = 64 * 1024;            // request line and headers, capped while reading
  std::size_t max_body = kMaxCommandBody;       // a command's body
  // Connections that have not shown the key yet; beyond it the oldest is closed.
  std::size_t max_unproven = 256;
  std::size_t max_connections = 128;           // that have shown it; beyond it the longest idle one is closed...
  std::chrono::milliseconds evict_after{100};          // ...once it has been idle this long
  std::chrono::milliseconds idle_timeout{30'000};      // to receive a whole request head
  std::chrono::milliseconds transfer_timeout{60'000};  // without progress on a body or an answer
};

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string key;         // empty: a fresh random key
  std::string label;       // the origin's host label under "localhost"; empty: a fresh random one
  // Listening sockets to serve on instead of binding `port`: 127.0.0.1 and,
  // where the machine has it, [::1], on one port.
  std::vector<int> listen_fds;
  ServeLimits limits;
};

// Runs until the loop ends. On a restart `options.listen_fds` hold the still
// open listening sockets, for the next image to serve on with the same
// label and key.
LoopEnd run_serve_host(App& app, ServeOptions& options);

// The address to open: "http://<label>.localhost:<port>/<key>/".
std::string serve_address(const std::string& label, std::uint16_t port, const std::string& key);

}  // namespace fq

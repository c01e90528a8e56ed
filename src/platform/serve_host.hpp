#pragma once
// The browser host: the same request handler served over HTTP on 127.0.0.1
// under a per-run secret path, for browsers and end-to-end tests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/app.hpp"

namespace fq {

// Limits applied before a request is trusted.
struct ServeLimits {
  std::size_t max_head = 64 * 1024;            // request line and headers, capped while reading
  std::size_t max_body = 256 * 1024 * 1024;    // a command's body (screenshots are sent raw)
  std::size_t max_connections = 128;           // beyond it the longest idle one is closed...
  std::chrono::milliseconds evict_after{100};          // ...once it has been idle this long
  std::chrono::milliseconds idle_timeout{30'000};      // to receive a whole request head
  std::chrono::milliseconds transfer_timeout{60'000};  // without progress on a body or an answer
};

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string key;         // empty: a fresh random key
  int listen_fd = -1;      // a listening socket to serve on instead of binding `port`
  ServeLimits limits;
};

// Runs until the loop ends. On a restart `options.listen_fd` holds the still
// open listening socket, for the next image to serve on with the same key.
LoopEnd run_serve_host(App& app, ServeOptions& options);

std::string random_key();

// The address to open: "http://127.0.0.1:<port>/<key>/".
std::string serve_address(std::uint16_t port, const std::string& key);

}  // namespace fq

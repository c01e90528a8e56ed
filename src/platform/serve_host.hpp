#pragma once
// The browser host: the same request handler served over HTTP on 127.0.0.1
// with a per-run key, for browsers and end-to-end tests.
#include <cstdint>
#include <string>

#include "platform/app.hpp"

namespace fq {

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string key;         // empty: a fresh random key
};

// Runs until the loop ends. On a restart the caller re-executes with the same
// port and key so that the page can reload.
LoopEnd run_serve_host(App& app, ServeOptions& options);

std::string random_key();

}  // namespace fq

#pragma once
// The desktop window: GTK 3 with a WebKitGTK 4.1 web view. The page comes from
// the "fernquill:" scheme, commands go to "ipc:", screenshot files come from
// "asset:"; all three are registered secure and CORS-enabled.
#include <cstddef>
#include <string>

#include "platform/app.hpp"

namespace fq {

inline constexpr const char* kAppOrigin = "fernquill://localhost";

struct WindowOptions {
  // Runs in each page before the page's own scripts, outside its policy; for
  // benchmarks that time the page from inside. Empty: none.
  std::string start_script;
  // An address to open instead of the embedded page, with navigation allowed
  // within its origin: a benchmark's floor served from elsewhere. Empty: the
  // embedded page.
  std::string page_url;
  // A command's body is refused beyond this.
  std::size_t max_command_body = kMaxCommandBody;
};

// Needs a display; returns how the loop ended.
LoopEnd run_window_host(App& app, const WindowOptions& options = {});

}  // namespace fq

#pragma once
// The desktop window: GTK 3 with a WebKitGTK 4.1 web view. The page comes from
// the "fernquill:" scheme, commands go to "ipc:", screenshot files come from
// "asset:"; all three are registered secure and CORS-enabled.
#include "platform/app.hpp"

namespace fq {

inline constexpr const char* kAppOrigin = "fernquill://localhost";

// Needs a display; returns how the loop ended.
LoopEnd run_window_host(App& app);

}  // namespace fq

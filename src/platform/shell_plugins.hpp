#pragma once
// The shell's own plug-ins the page may reach through the permission table:
// path resolution, the opener's reveal, and the web view's zoom.
#include "platform/app.hpp"

namespace fq {

Plugin path_plugin();
Plugin opener_plugin();
Plugin webview_plugin();

}  // namespace fq

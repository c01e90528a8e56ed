#pragma once
#include "platform/app_context.hpp"

namespace fq {

inline constexpr const char* kBundleIdentifier = "com.fernquill.journal";
inline constexpr const char* kLegacyIdentifier = "com.fernquill.app";

// The context of this build, over the given embedded interface.
AppContext make_app_context(const EmbeddedAssets& assets);

// The permission table of the main window's capability.
Permissions main_window_permissions();

}  // namespace fq

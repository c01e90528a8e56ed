#pragma once
#include <expected>
#include <string>

#include "platform/services.hpp"

namespace fq {

// The start-up hook: runs once on the main thread before the first command.
std::expected<void, std::string> setup_app(Services& services);

}  // namespace fq

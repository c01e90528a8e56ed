#pragma once
#include <string>

#include "platform/command.hpp"

namespace fq {

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_with_reason(long status);

void register_update_commands(CommandTable& table);

}  // namespace fq

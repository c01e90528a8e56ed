#pragma once
#include "platform/command.hpp"

namespace fq {

// Every AI command: keys, connection checks, chart reads, rules, the review
// and the explanations.
void register_ai_commands(CommandTable& table);

}  // namespace fq

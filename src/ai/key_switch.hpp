#pragma once
// Step 3 of the start-up hook: after the journal changed owner, the AI keys
// follow it. A failure is written to standard error; start-up goes on.
#include <optional>
#include <string>

namespace fq {

class Services;

void move_ai_keys_after_switch(Services& services, const std::optional<std::string>& former_owner,
                               const std::string& new_owner);

}  // namespace fq

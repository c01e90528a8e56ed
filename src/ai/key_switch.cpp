#include "ai/key_switch.hpp"

#include <iostream>

#include "ai/api_keys.hpp"
#include "platform/keychain_access.hpp"
#include "platform/services.hpp"

namespace fq {

void move_ai_keys_after_switch(Services& services, const std::optional<std::string>& former_owner,
                               const std::string& new_owner) {
  auto* access = services.state().try_get<KeychainAccess>();
  if (!access || !access->keychain) return;
  auto moved = ai::switch_api_keys(*access->keychain, former_owner.value_or("unclaimed"), new_owner);
  if (!moved) std::cerr << "Could not switch AI keys: " << moved.error() << std::endl;
}

}  // namespace fq

#pragma once
// The run's one keychain as shared state, so the session store and the AI keys
// talk to the same store (a memory keychain in tests).
#include <memory>

#include "platform/keychain.hpp"

namespace fq {

struct KeychainAccess {
  std::shared_ptr<Keychain> keychain;
};

}  // namespace fq

#pragma once
// The account client, shared state for the whole run. Its server client,
// session store and session are filled in by the account commands' code.
#include <optional>

#include "account/server_config.hpp"

namespace fq {

struct Auth {
  std::optional<ServerConfig> server;
};

}  // namespace fq

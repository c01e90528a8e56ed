#include "lib/setup_app.hpp"

#include "account_data/startup_switch.hpp"
#include "ai/key_switch.hpp"
#include "lib/legacy_data.hpp"

#include <iostream>

namespace fq {

std::expected<void, std::string> setup_app(Services& services) {
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto moved = move_legacy_data(*data_dir); !moved) std::cerr << moved.error() << std::endl;
  // A completed switch reports the former owner and the target for the AI key move.
  auto switched = switch_account_data_at_start(services, *data_dir);
  if (!switched) return std::unexpected(switched.error());
  if (switched->completed) move_ai_keys_after_switch(services, switched->former_owner, switched->target);
  return {};
}

}  // namespace fq

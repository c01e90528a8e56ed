#include "lib/setup_app.hpp"

namespace fq {

std::expected<void, std::string> setup_app(Services& services) {
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  return {};
}

}  // namespace fq

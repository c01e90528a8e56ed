// Fern Quill: the desktop window. Takes no options.
#include <cstdlib>

#include "lib/app_context.hpp"
#include "lib/run.hpp"

namespace fq { const EmbeddedAssets& product_assets(); }

int main(int, char** argv) {
  // scripts/run starts a development account server for each run: a development
  // build is told where through the environment.
  const auto settings =
      fq::with_development_account_server(fq::BuildSettings::compiled_in(), std::getenv("FERNQUILL_DEV_ACCOUNT_SERVER"));
  return fq::run(fq::HostKind::Window, {}, [] { return fq::make_app_context(fq::product_assets()); }, argv,
                 settings);
}

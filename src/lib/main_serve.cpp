// fernquill-serve: the same core and interface served to a browser on
// 127.0.0.1 with a per-run key. Prints the address to open.
//   fernquill-serve [--port N] [--account-server URL --account-key KEY] [--site URL]
// The peer options point tests and development runs at local servers; the
// desktop program always uses the settings it was built with.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "lib/app_context.hpp"
#include "lib/run.hpp"

namespace fq { const EmbeddedAssets& product_assets(); }

int main(int argc, char** argv) {
  fq::ServeOptions options;
  fq::BuildSettings settings = fq::BuildSettings::compiled_in();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) options.port = static_cast<std::uint16_t>(std::stoi(argv[++i]));
    else if (arg == "--account-server" && has_value) settings.account_server_url = argv[++i];
    else if (arg == "--account-key" && has_value) settings.account_server_key = argv[++i];
    else if (arg == "--site" && has_value) settings.site_base_url = argv[++i];
    else {
      std::cerr << "usage: fernquill-serve [--port N] [--account-server URL --account-key KEY] [--site URL]\n";
      return 2;
    }
  }
  // Set by a restart so the page keeps its address and key.
  if (const char* port = std::getenv("FERNQUILL_SERVE_PORT")) options.port = static_cast<std::uint16_t>(std::atoi(port));
  if (const char* key = std::getenv("FERNQUILL_SERVE_KEY")) options.key = key;
  unsetenv("FERNQUILL_SERVE_KEY");
  return fq::run(fq::HostKind::Serve, options,
                 [] { return fq::make_app_context(fq::product_assets()); }, argv, settings);
}

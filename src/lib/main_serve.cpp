// fernquill-serve: the same core and interface served to a browser on the
// loopback, on a host name of its own under "localhost" and a per-run secret
// path. Prints the address to open.
//   fernquill-serve [--port N] [--account-server URL --account-key KEY] [--site URL]
// The peer options point tests and development runs at local servers; the
// desktop program always uses the settings it was built with.
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

#include "lib/app_context.hpp"
#include "lib/run.hpp"
#include "platform/serve_handover.hpp"

namespace fq { const EmbeddedAssets& product_assets(); }

namespace {

constexpr const char* kUsage =
    "usage: fernquill-serve [--port N] [--account-server URL --account-key KEY] [--site URL]\n";

std::optional<std::uint16_t> port_number(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  fq::ServeOptions options;
  fq::BuildSettings settings = fq::BuildSettings::compiled_in();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      const std::string value = argv[++i];
      auto port = port_number(value);
      if (!port) {
        std::cerr << "fernquill-serve: --port takes a number from 0 to 65535 (0: any free port), not \""
                  << value << "\"\n";
        return 2;
      }
      options.port = *port;
    } else if (arg == "--account-server" && has_value) {
      settings.account_server_url = argv[++i];
    } else if (arg == "--account-key" && has_value) {
      settings.account_server_key = argv[++i];
    } else if (arg == "--site" && has_value) {
      settings.site_base_url = argv[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // After a restart: the same listening sockets, origin and key, so the page can reload.
  if (auto taken = fq::take_over_serve_state(options); !taken) {
    std::cerr << "fernquill-serve: " << taken.error() << "\n";
    return 1;
  }
  return fq::run(fq::HostKind::Serve, options,
                 [] { return fq::make_app_context(fq::product_assets()); }, argv, settings);
}

// fq-window-bodies: the program's window over the harness page, with a small
// cap on command bodies; a script in the page has the harness send bodies of
// every form up to the cap and beyond it. Prints the page's "BODY SELF-CHECK" line.
#include <fmt/format.h>

#include "lib/app_context.hpp"
#include "lib/run.hpp"
#include "platform/window_host.hpp"

namespace fq { const EmbeddedAssets& product_assets(); }

int main() {
  constexpr std::size_t cap = 8 * 1024 * 1024;
  const fq::AppContext context = fq::make_app_context(fq::product_assets());
  auto app = fq::build_app(context, fq::BuildSettings::compiled_in());
  fq::WindowOptions options;
  options.start_script = fmt::format("window.fqBodyCheck = {};", cap);
  options.max_command_body = cap;
  return fq::run_window_host(*app, options).exit_code;
}

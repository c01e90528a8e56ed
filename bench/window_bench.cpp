// The desktop window as the program opens it (the whole application built, its
// start-up hook run, the page loaded from the embedded assets), with a script
// of the benchmark's that runs in the page before the page's own and times it
// from inside. Under FERNQUILL_TRACE=1 the page's console goes to standard
// output, where the benchmark reads the figures.
//   fq_bench_window_startup <script.js> [page url]   the product's interface,
//       or the page at that address (a plain server's copy, for the floor)
//   fq_bench_window_harness <script.js>              the screenshot harness page
#include <fstream>
#include <iostream>
#include <sstream>

#include "lib/app_context.hpp"
#include "lib/run.hpp"
#include "platform/window_host.hpp"

namespace fq { const EmbeddedAssets& product_assets(); }

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: " << argv[0] << " <script.js> [page url]\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream script;
  script << in.rdbuf();
  if (!in || script.str().empty()) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const fq::AppContext context = fq::make_app_context(fq::product_assets());
  auto app = fq::build_app(context, fq::BuildSettings::compiled_in());
  return fq::run_window_host(*app, {script.str(), argc == 3 ? argv[2] : ""}).exit_code;
}

// Fern Quill: the desktop window. Takes no options.
#include "lib/app_context.hpp"
#include "lib/run.hpp"

namespace fq { const EmbeddedAssets& product_assets(); }

int main(int, char** argv) {
  return fq::run(fq::HostKind::Window, {}, [] { return fq::make_app_context(fq::product_assets()); },
                 argv);
}

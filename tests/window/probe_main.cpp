// fq-window-probe: the window host over a probe page that checks the web
// view's features under our schemes and policy. Prints "PROBE {json}".
//   fq-window-probe <root folder>
#include <fstream>
#include <iostream>

#include "lib/app_context.hpp"
#include "platform/app.hpp"
#include "platform/shell_plugins.hpp"
#include "platform/window_host.hpp"

namespace fq { const EmbeddedAssets& probe_assets(); }

// Takes exactly one argument, the root folder; with any other count it returns 2 before it writes
// files or opens a window.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path root = argv[1];
  // Static storage keeps the context alive until program exit, beyond the return of
  // run_window_host.
  static const fq::AppContext context = fq::make_app_context(fq::probe_assets());

  // A 1 by 1 PNG in the screenshots folder, and a journal file beside it.
  const auto data = root / "data";
  // create_directories makes every missing level and does not fail when the folders already exist,
  // so the probe can rerun on the same root.
  std::filesystem::create_directories(data / "screenshots" / "2024" / "05");
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
      0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0xf8, 0xcf, 0xc0,
      0xf0, 0x1f, 0x00, 0x05, 0x00, 0x02, 0x01, 0xe2, 0xf4, 0xe1, 0xb6, 0x00, 0x00, 0x00, 0x00, 0x49,
      0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  std::ofstream(data / "screenshots" / "2024" / "05" / "a.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png), sizeof png);
  // The report below expects the screenshot to be readable and this journal to be refused, so both
  // files must exist before the page loads.
  std::ofstream(data / "fernquill.db") << "journal";

  fq::AppBuilder builder;
  builder.paths(std::make_unique<fq::FixedPathResolver>(root));
  builder.plugin(fq::path_plugin());
  builder.invoke_handler([](fq::CommandTable& table) {
    table.add("app_info", fq::CommandMode::Sync, [](const fq::CommandCall&, fq::Services& s) {
      return fq::ok(fq::OrderedJson{{"version", s.context().version}});
    });
    table.add("probe_echo", fq::CommandMode::Sync, [](const fq::CommandCall& call, fq::Services&) {
      fq::OrderedJson echo = fq::OrderedJson::object();
      // Reports what arrived instead of parsing it: a six-byte body ending in 0xff echoes length 6
      // and last 255, which is the rawPost entry expected below; an empty body gives last 0.
      echo["length"] = call.body.size();
      echo["last"] = call.body.empty() ? 0 : static_cast<unsigned char>(call.body.back());
      // A missing header becomes an empty string rather than an error.
      echo["ext"] = call.headers.contains("x-ext") ? call.headers.at("x-ext") : "";
      echo["month"] = call.headers.contains("x-month") ? call.headers.at("x-month") : "";
      return fq::ok(echo);
    });
    table.add("probe_report", fq::CommandMode::Sync, [](const fq::CommandCall& call, fq::Services&) {
      const fq::Json expected = {
          {"moduleScript", true},
          {"moduleWorkerFetch", "fetched in worker"},
          {"wasm", 2},
          {"sessionStorage", "kept"},
          {"rawPost", {{"length", 6}, {"last", 255}, {"ext", "png"}, {"month", "2024/05"}}},
          {"jsonPost", R"({"version":"1.4.2"})"},
          {"inlineBlocked", true},
          {"screenshotImage", {{"shot", "readable"}, {"journal", "refused"}}},
      };
      // The page's whole report must equal the expected object for OK; either way the actual args
      // are printed so a failure shows which feature differed.
      std::cout << (call.args == expected ? "PROBE OK " : "PROBE FAILED ") << call.args.dump()
                << std::endl;
      // Always succeeds; the outcome is only in the printed line.
      return fq::ok();
    });
  });
  auto app = builder.build(context);
  return fq::run_window_host(*app).exit_code;
}

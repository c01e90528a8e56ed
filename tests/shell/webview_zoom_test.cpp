/*
 * Checks that set_webview_zoom reaches the attached host with the view label and factor, and that
 * a zero factor is refused without reaching it. RecordingHost runs posted work at once and records
 * each set_zoom call in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_app.hpp"

namespace fq {
namespace {

class RecordingHost final : public Host {
 public:
  std::vector<std::pair<std::string, double>> zooms;
  // Work runs inline on the calling thread, so the zoom is recorded before the call returns.
  void post_main(std::function<void()> work) override { work(); }
  void request_restart() override {}
  std::expected<void, std::string> set_zoom(std::string_view label, double factor) override {
    zooms.emplace_back(std::string(label), factor);
    return {};
  }
};

// The interface's zoom setting reaches the view labelled "main" through the
// permission table and the web-view plug-in.
TEST(WebviewZoomTest, ReachesTheLabelledView) {
  testing::TestApp t;
  RecordingHost host;
  // The host is attached by raw pointer and detached at the end, before the stack object is
  // destroyed.
  t.app->services().attach_host(&host);
  auto zoomed = t.call("plugin:webview|set_webview_zoom", Json{{"label", "main"}, {"value", 1.25}});
  ASSERT_TRUE(zoomed) << zoomed.error().dump();
  ASSERT_EQ(host.zooms.size(), 1u);
  EXPECT_EQ(host.zooms[0].first, "main");
  EXPECT_DOUBLE_EQ(host.zooms[0].second, 1.25);

  // A zero factor is refused, and the host's record stays at one entry.
  auto refused = t.call("plugin:webview|set_webview_zoom", Json{{"label", "main"}, {"value", 0}});
  EXPECT_FALSE(refused);
  EXPECT_EQ(host.zooms.size(), 1u);
  t.app->services().attach_host(nullptr);
}

}  // namespace
}  // namespace fq

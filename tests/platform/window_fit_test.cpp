/*
 * Checks fit_window with a wanted size of 1440x900 and a minimum of 1200x760 against several work
 * areas and window frames.
 */
#include <gtest/gtest.h>

#include "platform/window_fit.hpp"

namespace fq {
namespace {

TEST(WindowFitTest, TheConfiguredSizeButNeverBeyondTheWorkArea) {
  const WindowSize wanted{1440, 900}, minimum{1200, 760};
  struct Case {
    const char* name;
    WindowSize work_area, frame;
    WindowSize size, min;
  };
  // Traced: a work area of 1440x873 less a 10x56 frame leaves 1430x817; with no title bar a
  // 1280x720 area caps the size, and the minimum height drops to 720.
  const Case cases[] = {
      {"large screen", {1920, 1052}, {0, 37}, {1440, 900}, {1200, 760}},
      {"exactly the size, with a title bar", {1440, 900}, {0, 46}, {1440, 854}, {1200, 760}},
      {"a panel and a frame", {1440, 873}, {10, 56}, {1430, 817}, {1200, 760}},
      {"below the minimum", {1280, 720}, {0, 0}, {1280, 720}, {1200, 720}},
      {"no work area known", {0, 0}, {0, 46}, {1440, 900}, {1200, 760}},
  };
  for (const auto& c : cases) {
    const WindowFit fit = fit_window(wanted, minimum, c.work_area, c.frame);
    EXPECT_EQ(fit.size, c.size) << c.name << ": " << fit.size.width << "x" << fit.size.height;
    EXPECT_EQ(fit.minimum, c.min) << c.name;
  }
}

}  // namespace
}  // namespace fq

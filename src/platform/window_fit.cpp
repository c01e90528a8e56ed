/*
 * Fits the window into the work area less the frame. The minimum shrinks to that room first, so
 * the clamp's bounds stay ordered. Wanted 1400x900, minimum 800x600 and room 1280x683 give a size
 * of 1280x683.
 */
#include "platform/window_fit.hpp"

#include <algorithm>

namespace fq {

WindowFit fit_window(WindowSize wanted, WindowSize minimum, WindowSize work_area, WindowSize frame) {
  if (work_area.width <= 0 || work_area.height <= 0) return {wanted, minimum};
  const WindowSize room{std::max(1, work_area.width - std::max(0, frame.width)),
                        std::max(1, work_area.height - std::max(0, frame.height))};
  const WindowSize fitted_min{std::min(minimum.width, room.width), std::min(minimum.height, room.height)};
  const WindowSize size{std::clamp(wanted.width, fitted_min.width, room.width),
                        std::clamp(wanted.height, fitted_min.height, room.height)};
  return {size, fitted_min};
}

}  // namespace fq

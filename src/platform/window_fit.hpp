#pragma once
// The main window's size on a given screen: the configured size, but never
// beyond the monitor's work area (the screen less its panels), frame and
// title bar included. Pure arithmetic, apart from the window system.
namespace fq {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowFit {
  WindowSize size;     // the content size to ask for
  WindowSize minimum;  // the configured minimum, shrunk on a smaller screen
};

// `frame` is what the window adds around its content (title bar, borders);
// an empty work area (none known) leaves the configured sizes as they are.
WindowFit fit_window(WindowSize wanted, WindowSize minimum, WindowSize work_area, WindowSize frame);

}  // namespace fq

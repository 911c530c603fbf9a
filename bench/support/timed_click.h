#ifndef TIMED_CLICK_H
#define TIMED_CLICK_H

// A click on a button whose effect a benchmark times. A button acts on the
// release, so the time starts there. The press goes first and is not timed:
// before it the harness finds the window under the pointer and keeps two
// presses on one window a double-click time apart, which takes round trips
// to the display and may wait.

#include <chrono>

#include "gui_harness.h"

namespace qnbench {

// Clicks p with the first button; the moment the release was sent.
inline std::chrono::steady_clock::time_point click_timed_from_release(qntest::GuiDisplay &x, qntest::Point p)
{
  x.move(p);
  x.button(1, true);
  const auto released = std::chrono::steady_clock::now();
  x.button(1, false);
  return released;
}

} // namespace qnbench

#endif

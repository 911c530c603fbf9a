#ifndef BELL_WATCH_H
#define BELL_WATCH_H

// The bells a display rings, whoever rings them, as the X server reports
// them (XkbBellNotify) on a connection of the watcher's own.
//
//   BellWatch bells(x.name());
//   ... the program rings ...
//   EXPECT_EQ(bells.taken(), 1);
//
// Header only.

#include <X11/XKBlib.h>

#include <string>

namespace qntest {

class BellWatch {
 public:
  explicit BellWatch(const std::string &display)
  {
    int major = XkbMajorVersion, minor = XkbMinorVersion, error = 0;
    d_ = XkbOpenDisplay(const_cast<char *>(display.c_str()), &event_base_, &error, &major, &minor, nullptr);
    if (d_ != nullptr)
      XkbSelectEvents(d_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    if (d_ != nullptr)
      XSync(d_, False);
  }
  ~BellWatch()
  {
    if (d_ != nullptr)
      XCloseDisplay(d_);
  }
  BellWatch(const BellWatch &) = delete;
  BellWatch &operator=(const BellWatch &) = delete;
  bool ok() const { return d_ != nullptr; }

  // The bells rung since the last call. A program in another process may
  // still have its bell on the way: poll until the count is there.
  int taken()
  {
    XSync(d_, False);
    int rung = 0;
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == event_base_ && reinterpret_cast<XkbAnyEvent *>(&e)->xkb_type == XkbBellNotify)
        rung++;
    }
    return rung;
  }

 private:
  Display *d_ = nullptr;
  int event_base_ = 0;
};

} // namespace qntest

#endif

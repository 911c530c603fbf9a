#ifndef X_ERROR_TRAP_H
#define X_ERROR_TRAP_H

// Catches the X errors of a few requests whose failure the caller handles
// (the default handler would end the program). The trap syncs with the
// server when it is set and when it is asked, so that only the requests in
// between count.

#include <X11/Xlib.h>

class XErrorTrap {
 public:
  explicit XErrorTrap(Display *d) : display_(d)
  {
    XSync(display_, False);
    failed_ = false;
    saved_ = XSetErrorHandler(on_error);
  }
  ~XErrorTrap() { XSetErrorHandler(saved_); }
  XErrorTrap(const XErrorTrap &) = delete;
  XErrorTrap &operator=(const XErrorTrap &) = delete;
  // Whether a request since the trap was set failed.
  bool failed()
  {
    XSync(display_, False);
    return failed_;
  }

 private:
  static int on_error(Display *, XErrorEvent *)
  {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  Display *display_;
  XErrorHandler saved_;
};

#endif

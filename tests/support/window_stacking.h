#ifndef WINDOW_STACKING_H
#define WINDOW_STACKING_H

// Where top-level windows stand on a display: the child of the root that
// holds a window (its frame under a window manager) and the place of that
// child among the root's children, from the bottom up (the order
// `xwininfo -root -children` reads from the server).

#include <X11/Xlib.h>

namespace qntest {

namespace stacking_detail {

// Windows come and go while the tree is read: one gone meanwhile is no error
// of the test's, and reads as not there.
inline int ignore_error(Display *, XErrorEvent *)
{
  return 0;
}

// Holds X errors off for as long as it lives, every request made meanwhile
// answered before it ends.
class ErrorsIgnored {
 public:
  explicit ErrorsIgnored(Display *d) : d_(d)
  {
    XSync(d_, False);
    saved_ = XSetErrorHandler(ignore_error);
  }
  ~ErrorsIgnored()
  {
    XSync(d_, False);
    XSetErrorHandler(saved_);
  }
  ErrorsIgnored(const ErrorsIgnored &) = delete;
  ErrorsIgnored &operator=(const ErrorsIgnored &) = delete;

 private:
  Display *d_;
  XErrorHandler saved_ = nullptr;
};

inline Window top_of_window(Display *d, Window w)
{
  for (;;) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
      return 0;
    if (kids != nullptr)
      XFree(kids);
    if (parent == root)
      return w;
    w = parent;
  }
}

} // namespace stacking_detail

// The child of the root that holds the window (0 when there is none: no
// window yet, or one gone).
inline Window top_of(Display *d, Window w)
{
  if (w == 0)
    return 0;
  stacking_detail::ErrorsIgnored quiet(d);
  return stacking_detail::top_of_window(d, w);
}

// The place of the window's top among the root's children, from the bottom;
// -1 when it is not there. With on_top set: whether no viewable one stands
// above it.
inline int stacking_place(Display *d, Window w, bool *on_top = nullptr)
{
  if (on_top != nullptr)
    *on_top = false;
  if (w == 0)
    return -1;
  stacking_detail::ErrorsIgnored quiet(d);
  const Window top = stacking_detail::top_of_window(d, w);
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  if (top == 0 || !XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n))
    return -1;
  int at = -1;
  for (unsigned int i = 0; i < n; i++)
    if (kids[i] == top)
      at = static_cast<int>(i);
  if (on_top != nullptr) {
    *on_top = at >= 0;
    for (unsigned int i = static_cast<unsigned int>(at + 1); at >= 0 && i < n; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, kids[i], &a) != 0 && a.map_state == IsViewable)
        *on_top = false;
    }
  }
  if (kids != nullptr)
    XFree(kids);
  return at;
}

} // namespace qntest

#endif

#ifndef BENCH_TOOLKIT_H
#define BENCH_TOOLKIT_H

// The toolkit opened on the benchmark's own display: a fresh application
// context, made the program's, and its display.

#include <X11/Intrinsic.h>

#include "app_context.h"
#include "bench_xvfb.h"
#include "gui_client.h"

namespace qnbench {

// The display, or nullptr when the X server did not start or took no client.
inline Display *open_bench_toolkit(const BenchXvfb &xvfb, XtAppContext *ctx, const char *name = "bench",
                                   const char *app_class = "Bench")
{
  if (xvfb.name().empty())
    return nullptr;
  XtToolkitInitialize();
  *ctx = XtCreateApplicationContext();
  int argc = 1;
  char *argv[] = {const_cast<char *>(name), nullptr};
  Display *d = XtOpenDisplay(*ctx, xvfb.name().c_str(), name, app_class, nullptr, 0, &argc, argv);
  if (d != nullptr)
    set_app_context(*ctx);
  return d;
}

// The display opened as the program opens its own: its fallback resources
// (the colour block kept) installed before the display is opened under its
// name and class, so that its windows, and whatever is measured beside them,
// take the sizes, fonts and list heights the program's user sees. Nullptr
// when the X server did not start or took no client.
inline Display *open_program_toolkit(const BenchXvfb &xvfb, XtAppContext *ctx, String *fallback,
                                     const char *name = "Issues", const char *app_class = "Issues")
{
  if (xvfb.name().empty())
    return nullptr;
  XtToolkitInitialize();
  *ctx = XtCreateApplicationContext();
  int argc = 1;
  char *argv[] = {const_cast<char *>(name), nullptr};
  QnSetFallbackResources(*ctx, fallback, argc, argv);
  Display *d = XtOpenDisplay(*ctx, xvfb.name().c_str(), name, app_class, nullptr, 0, &argc, argv);
  if (d != nullptr)
    set_app_context(*ctx);
  return d;
}

// Every event the display has for the program handled, after the server
// has done all asked of it.
inline void settle_toolkit(Display *d, XtAppContext ctx)
{
  XSync(d, False);
  while (XtAppPending(ctx) != 0)
    XtAppProcessEvent(ctx, XtIMAll);
}

} // namespace qnbench

#endif

// Making a window busy and free again walks its widget tree once and costs
// one attribute query and one change per window (one change to free it): a
// window of 1,000 windowed widgets against a plain loop that makes the same
// X calls for the same windows.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include <memory>
#include <vector>

#include "app_context.h"
#include "busy_cursor.h"

namespace {

constexpr int Windows = 1000;

struct BusyWindow {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Widget shell = nullptr;
  std::vector<Window> windows;
  Cursor watch = 0;
  bool ok = false;

  BusyWindow()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    Widget rc = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, shell, XmNpacking, XmPACK_COLUMN,
                                        XmNnumColumns, 40, nullptr);
    // The shell and the row-column are windows too.
    for (int i = 0; i < Windows - 2; i++)
      XtVaCreateManagedWidget("b", xmPushButtonWidgetClass, rc, nullptr);
    XtRealizeWidget(shell);
    XSync(d, False);
    while (XtAppPending(ctx) != 0)
      XtAppProcessEvent(ctx, XtIMAll);
    collect(shell);
    watch = XCreateFontCursor(d, XC_watch);
    ok = static_cast<int>(windows.size()) == Windows;
  }

  void collect(Widget w)
  {
    if (XtIsComposite(w)) {
      CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < cw->composite.num_children; i++)
        collect(cw->composite.children[i]);
    }
    if (XtIsWidget(w) && XtIsRealized(w))
      windows.push_back(XtWindow(w));
  }
};

BusyWindow &window()
{
  static BusyWindow w;
  return w;
}

void BM_FrameBusyOnOff(benchmark::State &state)
{
  BusyWindow &w = window();
  if (!w.ok) {
    state.SkipWithError("no display or no window");
    return;
  }
  for (auto _ : state) {
    QN_FRAME_BUSY(w.shell, 1);
    QN_FRAME_BUSY(w.shell, 0);
    XSync(w.d, False);
  }
  if (is_busy(w.shell))
    state.SkipWithError("the window stayed busy");
  state.counters["windows"] = static_cast<double>(w.windows.size());
}
BENCHMARK(BM_FrameBusyOnOff)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same X calls for the same windows, without the tree walk and records.
void BM_PlainMaskLoop(benchmark::State &state)
{
  BusyWindow &w = window();
  if (!w.ok) {
    state.SkipWithError("no display or no window");
    return;
  }
  std::vector<XWindowAttributes> saved(w.windows.size());
  for (auto _ : state) {
    XDefineCursor(w.d, XtWindow(w.shell), w.watch);
    for (size_t i = 0; i < w.windows.size(); i++) {
      XGetWindowAttributes(w.d, w.windows[i], &saved[i]);
      XSetWindowAttributes a{};
      a.event_mask = saved[i].your_event_mask & ~static_cast<long>(QN_BUSY_EVENTS);
      a.do_not_propagate_mask = saved[i].do_not_propagate_mask & ~static_cast<long>(QN_BUSY_EVENTS);
      XChangeWindowAttributes(w.d, w.windows[i], CWEventMask | CWDontPropagate, &a);
    }
    XFlush(w.d);
    for (size_t i = 0; i < w.windows.size(); i++) {
      XSetWindowAttributes a{};
      a.event_mask = saved[i].your_event_mask;
      a.do_not_propagate_mask = saved[i].do_not_propagate_mask;
      XChangeWindowAttributes(w.d, w.windows[i], CWEventMask | CWDontPropagate, &a);
    }
    XUndefineCursor(w.d, XtWindow(w.shell));
    XFlush(w.d);
    XSync(w.d, False);
  }
}
BENCHMARK(BM_PlainMaskLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("QN_FRAME_BUSY on and off / plain mask loop, 1,000 windows", "BM_FrameBusyOnOff/real_time",
               "BM_PlainMaskLoop/real_time");

QN_BENCH_MAIN()

#ifndef QN_BENCH_REPORT_WINDOW_BENCH_H
#define QN_BENCH_REPORT_WINDOW_BENCH_H

// The frame of the report designer's window benchmarks: the report frame's
// items and definitions (report_bench.h) given to the designer as the
// Issues program hands over its own (report_host.h), and a realized main window on a display of
// the benchmark's own, from which the designer's windows open.

#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"
#include "report_bench.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>

#include <string>

#include "gui_client.h"
#include "report_host.h"
#include "win_toolbox.h"

namespace qnbench::report {

struct DesignerBench {
  ReportBench f;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Widget main = nullptr;
  // Why the frame is not there; empty when it is.
  std::string error;

  // refresh is the program's report refresh of the item list.
  DesignerBench(const std::string &definitions, const std::string &select, const std::string &name,
                void (*refresh)(int first_time))
      : f(definitions, select, name)
  {
    if (!f.error.empty()) {
      error = f.error;
      return;
    }
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr) {
      error = "no display";
      return;
    }
    App_name = const_cast<char *>("Issues");
    App_class = const_cast<char *>("Issues");
    main = XtAppCreateShell("main", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    XtVaCreateManagedWidget("MainWindow", xmFormWidgetClass, main, XmNwidth, 200, XmNheight, 100, nullptr);
    XtRealizeWidget(main);
    QnInitWinToolbox(main);
    set_report_host({&f.items, &f.num_items, &f.desc, &f.num, refresh, nullptr, nullptr});
  }
  ~DesignerBench() { set_report_host({}); }
  DesignerBench(const DesignerBench &) = delete;
  DesignerBench &operator=(const DesignerBench &) = delete;
};

// One side of a window benchmark timed in turns with the other (rounds of
// each per iteration, bench_turns.h), over the Items issues; a frame that
// did not come up skips it with its error.
template <class Window>
inline void run_in_turns(benchmark::State &state, Window &w, bool own, int rounds,
                         bool (*once)(Window &, bool, double *), const char *failure)
{
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  qnbench::time_in_turns(state, own, rounds, [&w, once](bool side, double *seconds) { return once(w, side, seconds); },
                         failure);
  state.counters["items"] = Items;
}

} // namespace qnbench::report

#endif

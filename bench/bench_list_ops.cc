// Inserting rows with their row data into a Motif list through the common
// list operations: 10,000 appends with data against 10,000 plain Motif
// appends of the same texts into the same list, on a display of the
// benchmark's own.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/List.h>

#include <string>
#include <vector>

#include "app_context.h"
#include "lists_and_choices.h"

namespace {

constexpr int Rows = 10000;

struct Motif {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Widget list = nullptr;
  std::vector<std::string> texts;
  bool ok = false;

  Motif()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    Widget shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    Arg args[1];
    XtSetArg(args[0], XmNvisibleItemCount, 20);
    list = XmCreateScrolledList(shell, const_cast<char *>("list"), args, 1);
    XtManageChild(list);
    XtRealizeWidget(shell);
    settle();
    for (int i = 1; i <= Rows; i++)
      texts.push_back("file_" + std::to_string(i) + ".c");
    ok = true;
  }

  void settle() { qnbench::settle_toolkit(d, ctx); }
};

Motif &motif()
{
  static Motif m;
  return m;
}

using qnbench::cpu_seconds;

// One side's 10,000 appends, timed up to the last drawing; the list is
// emptied afterwards, outside the time. False when rows or data are missing.
bool fill(Motif &m, bool common, double *seconds)
{
  const double t0 = cpu_seconds();
  if (common) {
    for (int i = 0; i < Rows; i++)
      QnListInsert(m.list, 0, m.texts[i].c_str(), i);
  } else {
    for (int i = 0; i < Rows; i++) {
      XmString s = XmStringCreateLtoR(const_cast<char *>(m.texts[i].c_str()),
                                      const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
      XmListAddItemUnselected(m.list, s, 0);
      XmStringFree(s);
    }
  }
  m.settle();
  *seconds = cpu_seconds() - t0;
  const bool ok = QnSizeOfList(m.list) == Rows && (!common || QnGetListData(m.list, Rows) == Rows - 1);
  QnClearList(m.list);
  m.settle();
  return ok;
}

void run(benchmark::State &state, bool common)
{
  Motif &m = motif();
  if (!m.ok) {
    state.SkipWithError("no display");
    return;
  }
  qnbench::time_in_turns(state, common, 4, [&m](bool side, double *seconds) { return fill(m, side, seconds); },
                         "rows or data missing");
  state.counters["rows"] = Rows;
}

void BM_QnListInsertWithData(benchmark::State &state)
{
  run(state, true);
}

void BM_XmListAddItemUnselected(benchmark::State &state)
{
  run(state, false);
}

BENCHMARK(BM_QnListInsertWithData)->Apply(qnbench::median_of_five_runs);
BENCHMARK(BM_XmListAddItemUnselected)->Apply(qnbench::median_of_five_runs);

} // namespace

QN_BENCH_RATIO("QnListInsert with data / XmListAddItemUnselected, 10,000 appends",
               "BM_QnListInsertWithData/iterations:1/repeats:5/manual_time_median",
               "BM_XmListAddItemUnselected/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()

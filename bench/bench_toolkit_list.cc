// Filling the toolkit's own list with 50,000 rows and drawing it (appends,
// one refresh, a round trip to the server) against a Motif list given the
// same 50,000 texts in one call and drawn the same way, on a display of the
// benchmark's own. Both lists are emptied between runs, outside the timing.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/List.h>

#include <string>
#include <vector>

#include "app_context.h"
#include "qn_list.h"

namespace {

constexpr int Rows = 50000;

struct Lists {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  qn_list_widget *own = nullptr;
  Widget motif = nullptr;
  std::vector<std::string> texts;
  bool ok = false;

  Lists()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    Widget own_shell = XtVaAppCreateShell("own", "Bench", applicationShellWidgetClass, d, XmNx, 0, XmNy, 0, nullptr);
    Arg args[2];
    XtSetArg(args[0], XmNwidth, 500);
    XtSetArg(args[1], XmNheight, 600);
    own = QnCreateScrolledList(own_shell, "list", own_shell, args, 2, 1, nullptr, nullptr, nullptr);
    Widget motif_shell =
        XtVaAppCreateShell("motif", "Bench", applicationShellWidgetClass, d, XmNx, 520, XmNy, 0, nullptr);
    XtSetArg(args[0], XmNvisibleItemCount, 40);
    XtSetArg(args[1], XmNselectionPolicy, XmEXTENDED_SELECT);
    motif = XmCreateScrolledList(motif_shell, const_cast<char *>("list"), args, 2);
    XtVaSetValues(XtParent(motif), XmNwidth, 500, XmNheight, 600, nullptr);
    XtManageChild(motif);
    XtRealizeWidget(own_shell);
    XtRealizeWidget(motif_shell);
    settle();
    for (int i = 1; i <= Rows; i++)
      texts.push_back("issue " + std::to_string(100000 + i) + " - a summary line of middling length");
    ok = own->pix != 0;
  }

  // Handles whatever the server has sent.
  void settle() { qnbench::settle_toolkit(d, ctx); }
};

Lists &lists()
{
  static Lists l;
  return l;
}

void BM_ToolkitListFillAndDraw(benchmark::State &state)
{
  Lists &l = lists();
  if (!l.ok) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    for (const std::string &t : l.texts)
      qn_list_insert(l.own->list_da, 0, 1, t.c_str());
    refresh_list(l.own->list_da);
    XSync(l.d, False);
    state.PauseTiming();
    if (qn_list_size(l.own->list_da) != Rows)
      state.SkipWithError("rows missing");
    qn_list_clear(l.own->list_da);
    l.settle();
    state.ResumeTiming();
  }
  state.counters["rows"] = Rows;
}
BENCHMARK(BM_ToolkitListFillAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MotifListAddItemsUnselected(benchmark::State &state)
{
  Lists &l = lists();
  if (!l.ok) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<XmString> items(Rows);
  for (auto _ : state) {
    for (int i = 0; i < Rows; i++)
      items[i] = XmStringCreateLocalized(const_cast<char *>(l.texts[i].c_str()));
    XmListAddItemsUnselected(l.motif, items.data(), Rows, 0);
    // Drawn as the list draws itself: what its additions asked for.
    l.settle();
    state.PauseTiming();
    for (XmString s : items)
      XmStringFree(s);
    int count = 0;
    XtVaGetValues(l.motif, XmNitemCount, &count, nullptr);
    if (count != Rows)
      state.SkipWithError("items missing");
    XmListDeleteAllItems(l.motif);
    l.settle();
    state.ResumeTiming();
  }
  state.counters["rows"] = Rows;
}
BENCHMARK(BM_MotifListAddItemsUnselected)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("toolkit list: 50,000 rows filled and drawn / XmListAddItemsUnselected of the same texts",
               "BM_ToolkitListFillAndDraw/real_time", "BM_MotifListAddItemsUnselected/real_time");

QN_BENCH_MAIN()

// The Issues main window's list rebuilt from 50,000 issues it already holds
// (nothing changed on the real central server: the refresh's fetch brings
// nothing), with the window's own line rule and the redraw, against the
// toolkit list filled with the same 50,000 row texts and drawn, in the same
// run and on the same display.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"
#include "issues_group_rig.h"
#include "server_bench_rig.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_context.h"
#include "app_resources.h"
#include "gui_client.h"
#include "filter_window.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_view.h"
#include "main_view_record.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "summary_netform.h"

namespace {

const int Issues = 50000;
const int Rounds = 5;

struct MainListRig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Widget other_list = nullptr;
  std::vector<std::string> texts;
  bool ok = false;

  MainListRig()
  {
    if (xvfb.name().empty()) {
      fprintf(stderr, "bench_main_list: the display did not start\n");
      return;
    }
    // A files group beside the issues: issues can be dragged there.
    if (const char *failed =
            qnbench::start_issues_group(rig, "Issues", "++ISSUES++", Issues, &Attr, &Attr_num, {"src"})) {
      fprintf(stderr, "bench_main_list: %s\n", failed);
      return;
    }
    if (qn_read_groups(&Group, &Num_groups) != 0)
      return;
    // The program's own fallback resources, name and class.
    display = qnbench::open_program_toolkit(xvfb, &ctx, Fallback_resources);
    if (display == nullptr)
      return;
    Ctx = ctx;
    App_name = const_cast<char *>("Issues");
    App_class = const_cast<char *>("Issues");
    Issues_main_w1 = issues_main_w1_objects_initialize();
    XtVaSetValues(Issues_main_w1->w1, XmNwidth, 520, XmNheight, 600, nullptr);
    XtRealizeWidget(Issues_main_w1->w1);

    // The same list beside it, in a shell of its own of the same size.
    Widget shell = XtAppCreateShell("other", "Other", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(shell, XmNwidth, 520, XmNheight, 600, nullptr);
    qn_list_widget *rec = QnCreateScrolledList(shell, "OtherList", shell, nullptr, 0, 1, nullptr, nullptr, nullptr);
    other_list = rec->list_da;
    XtManageChild(rec->sw);
    XtRealizeWidget(shell);
    settle();

    populate_filter_form(1);
    my_do_filter();
    settle();
    for (int row = 1; row <= QnSizeOfList(Issues_main_w1->l_issues); row++)
      texts.push_back(qn_list_get_str(Issues_main_w1->l_issues, row));
    // The main list has shown its rows once already; so has the other
    // list, so that every timed fill finds it as a rebuild finds the main
    // list (rows made once and refilled), and not the first fill alone
    // paying for making them.
    fill_other();
    ok = Summary_num == Issues && static_cast<int>(texts.size()) == Issues;
  }

  void fill_other()
  {
    qn_list_clear(other_list);
    for (int i = 0; i < Issues; i++)
      qn_list_insert(other_list, 0, i, texts[static_cast<size_t>(i)].c_str());
    refresh_list(other_list);
    settle();
  }

  void settle() { qnbench::settle_toolkit(display, ctx); }
};

MainListRig &main_list_rig()
{
  static MainListRig r;
  return r;
}

void BM_main_list_rebuild(benchmark::State &state)
{
  MainListRig &r = main_list_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  for (auto _ : state) {
    my_do_filter();
    r.settle();
    state.PauseTiming();
    if (QnSizeOfList(Issues_main_w1->l_issues) != Issues) {
      state.SkipWithError("the rebuild did not show every issue");
      return;
    }
    state.ResumeTiming();
  }
}

void BM_toolkit_list_fill(benchmark::State &state)
{
  MainListRig &r = main_list_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  for (auto _ : state)
    r.fill_other();
}

} // namespace

BENCHMARK(BM_toolkit_list_fill)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_main_list_rebuild)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("main list rebuild of 50,000 held issues / toolkit list fill of their texts (aim <= 1.5)",
               "BM_main_list_rebuild/iterations:5/real_time", "BM_toolkit_list_fill/iterations:5/real_time");

QN_BENCH_MAIN()

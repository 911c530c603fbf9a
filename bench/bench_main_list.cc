// The Issues main window's list rebuilt from 50,000 issues it already holds
// (nothing changed on the real central server: the refresh's fetch brings
// nothing), with the window's own line rule and the redraw, against the
// toolkit list filled with the same 50,000 row texts and drawn, in the same
// run and on the same display. A second pair changes the input every round:
// every held issue's title changes before the rebuild (as the program's own
// writes into held items do, which tell the list filter so), by turns
// between two titles, and the toolkit list is filled by turns with the two
// rows' texts those titles give; the two sides are timed in turns.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"
#include "issues_group_rig.h"
#include "server_bench_rig.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app_context.h"
#include "app_resources.h"
#include "gui_client.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "main_window.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "summary_netform.h"

namespace {

const int Issues = 50000;
const int Rounds = 5;
// Rounds of each side in one run of the changing pair.
const int Changing_rounds = 6;

struct MainListRig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Widget other_list = nullptr;
  std::vector<std::string> texts;
  // The changing pair: the title of every held issue that it does not hold
  // now, by its place, and the variant it holds; the rows each variant
  // gives, and the variant each side takes next.
  std::vector<char *> spare_titles;
  int held_variant = 0;
  std::vector<std::string> rows_of[2];
  int next_of_main = 1, next_of_other = 1;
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
    ok = Summary_num == Issues && static_cast<int>(texts.size()) == Issues && make_variants();
  }

  // The two titles of every held issue and the rows of each; the list is
  // left showing the first (the held titles) again.
  bool make_variants()
  {
    for (int i = 0; i < Summary_num; i++) {
      const char *title = Summary[i]->attr_val[0].text_string;
      spare_titles.push_back(strdup((std::string(title != nullptr ? title : "") + ", changed").c_str()));
    }
    rows_of[0] = texts;
    set_titles(1);
    my_do_filter();
    settle();
    for (int row = 1; row <= QnSizeOfList(Issues_main_w1->l_issues); row++)
      rows_of[1].push_back(qn_list_get_str(Issues_main_w1->l_issues, row));
    set_titles(0);
    my_do_filter();
    settle();
    return rows_of[1].size() == texts.size() && rows_of[1] != texts && shows(0);
  }

  // Every held issue takes its title of the variant (the other one waits
  // beside it), as an edit writes into a held item.
  void set_titles(int variant)
  {
    if (variant != held_variant)
      for (int i = 0; i < Summary_num; i++)
        std::swap(Summary[i]->attr_val[0].text_string, spare_titles[static_cast<size_t>(i)]);
    held_variant = variant;
    held_item_changed();
  }

  // Whether the main list shows the rows of the variant (its first and last).
  bool shows(int variant) const
  {
    const std::vector<std::string> &rows = rows_of[variant];
    Widget list = Issues_main_w1->l_issues;
    return QnSizeOfList(list) == Issues && rows.front() == qn_list_get_str(list, 1) &&
           rows.back() == qn_list_get_str(list, Issues);
  }

  void fill_other() { fill_other(texts); }

  void fill_other(const std::vector<std::string> &rows)
  {
    qn_list_clear(other_list);
    for (int i = 0; i < Issues; i++)
      qn_list_insert(other_list, 0, i, rows[static_cast<size_t>(i)].c_str());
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

// One round of a side of the changing pair, with the variant the side did
// not take last: the titles changed and the main list rebuilt, or the
// toolkit list filled with that variant's rows, up to the drawing. False
// when the main list does not show the variant's rows.
bool changing_round(MainListRig &r, bool main_side, double *seconds)
{
  int &next = main_side ? r.next_of_main : r.next_of_other;
  const int variant = next;
  next = 1 - next;
  if (main_side)
    r.set_titles(variant);
  const double t0 = qnbench::cpu_seconds();
  if (main_side) {
    my_do_filter();
    r.settle();
  } else {
    r.fill_other(r.rows_of[variant]);
  }
  *seconds = qnbench::cpu_seconds() - t0;
  return !main_side || r.shows(variant);
}

void run_changing(benchmark::State &state, bool main_side)
{
  MainListRig &r = main_list_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  qnbench::time_in_turns(state, main_side, Changing_rounds,
                         [&r](bool side, double *seconds) { return changing_round(r, side, seconds); },
                         "the rebuild did not show the changed titles");
}

void BM_main_list_rebuild_changing(benchmark::State &state)
{
  run_changing(state, true);
}

void BM_toolkit_list_fill_changing(benchmark::State &state)
{
  run_changing(state, false);
}

} // namespace

BENCHMARK(BM_toolkit_list_fill)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_main_list_rebuild)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_main_list_rebuild_changing)->Apply(qnbench::median_of_five_runs);
BENCHMARK(BM_toolkit_list_fill_changing)->Apply(qnbench::median_of_five_runs);

QN_BENCH_RATIO("main list rebuild of 50,000 held issues / toolkit list fill of their texts (aim <= 1.5)",
               "BM_main_list_rebuild/iterations:5/real_time", "BM_toolkit_list_fill/iterations:5/real_time");
QN_BENCH_RATIO("main list rebuild of 50,000 held issues whose titles all changed / toolkit list fill of their new "
               "texts (aim <= 1.5)",
               "BM_main_list_rebuild_changing/iterations:1/repeats:5/manual_time_median",
               "BM_toolkit_list_fill_changing/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()

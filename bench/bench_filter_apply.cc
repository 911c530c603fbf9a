// Apply of the Issues Filter window with two sort ranks (Priority first,
// Title second) over 50,000 issues the program holds (nothing changed on the
// real central server), sorted and listed again and drawn, against a qsort of
// the same summaries by the same keys plus a bare Motif list filled with the
// same 50,000 lines and drawn, in the same run and on the same display.
// Every Apply of the first pair finds the issues in the order it asks for;
// the second pair changes the order every round (the "Invert sort order"
// option set and cleared by turns, outside the time), so that each Apply
// sorts all 50,000 issues and lists them in a new order, against the qsort
// from the last round's order by the round's keys and the bare list filled
// with the lines in that order; the two sides are timed in turns.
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
#include <Xm/List.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app_context.h"
#include "app_resources.h"
#include "filter_window.h"
#include "gui_client.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_window.h"
#include "panel_items.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "summary_netform.h"
#include "win_toolbox.h"

namespace {

const int Issues = 50000;
const int Rounds = 5;
// Rounds of each side in one run of the changing pair.
const int Changing_rounds = 4;
// The group's attributes: Title, State, Priority.
const int Title = 0, Priority = 2;

struct ApplyRig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Widget bare_list = nullptr;
  std::vector<XmString> lines;
  // The changing pair: the lines in the inverted order, the items in the
  // order the bare side's last round left them, and the order (0 as the
  // ranks give it, 1 inverted) each side takes next.
  std::vector<XmString> inverted_lines;
  std::vector<file_summary_t *> bare_items;
  int next_of_window = 1, next_of_bare = 1;
  bool ok = false;

  ApplyRig()
  {
    if (xvfb.name().empty()) {
      fprintf(stderr, "bench_filter_apply: the display did not start\n");
      return;
    }
    if (const char *failed = qnbench::start_issues_group(rig, "Issues", "++ISSUES++", Issues, &Attr, &Attr_num)) {
      fprintf(stderr, "bench_filter_apply: %s\n", failed);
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

    Widget shell = XtAppCreateShell("bare", "Bare", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(shell, XmNwidth, 520, XmNheight, 600, nullptr);
    bare_list = XmCreateScrolledList(shell, const_cast<char *>("BareList"), nullptr, 0);
    XtManageChild(bare_list);
    XtRealizeWidget(shell);

    IssuesCreateFilterAndSort(Issues_main_w1->w1);
    populate_filter_form(1);
    if (Issues_filter == nullptr)
      return;
    // Priority 1st, Title 2nd.
    int k = 0;
    for (auto *p = static_cast<panel_item_t *>(QnGetUserData(Issues_filter->f2)); p != nullptr; p = p->next, k++)
      if (p->sort_menu != nullptr && (k == Priority || k == Title))
        QnSetOneOfMany(p->sort_menu, k == Priority ? 1 : 2);
    my_do_filter();
    settle();
    for (int row = 1; row <= QnSizeOfList(Issues_main_w1->l_issues); row++)
      lines.push_back(XmStringCreateLocalized(const_cast<char *>(qn_list_get_str(Issues_main_w1->l_issues, row))));
    inverted_lines.assign(lines.rbegin(), lines.rend());
    bare_items.assign(Summary, Summary + Summary_num);
    ok = Summary_num == Issues && static_cast<int>(lines.size()) == Issues;
  }

  void settle() { qnbench::settle_toolkit(display, ctx); }
};

ApplyRig &apply_rig()
{
  static ApplyRig r;
  return r;
}

// The same keys: the priority's choice, the title, then the name.
int by_priority_title_name(const void *a, const void *b)
{
  const file_summary_t *x = *static_cast<file_summary_t *const *>(a);
  const file_summary_t *y = *static_cast<file_summary_t *const *>(b);
  if (x->attr_val[Priority].oom_index != y->attr_val[Priority].oom_index)
    return x->attr_val[Priority].oom_index < y->attr_val[Priority].oom_index ? -1 : 1;
  const int t = strcmp(x->attr_val[Title].text_string, y->attr_val[Title].text_string);
  return t != 0 ? t : strcmp(x->filename, y->filename);
}

// Every priority is Low: the titles decide ("issue number 1", then 10).
bool by_title(ApplyRig &)
{
  const std::string second = qn_list_get_str(Issues_main_w1->l_issues, 2);
  const std::string tail = "issue number 10";
  return second.size() >= tail.size() && second.compare(second.size() - tail.size(), tail.size(), tail) == 0;
}

void BM_filter_apply(benchmark::State &state)
{
  ApplyRig &r = apply_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  for (auto _ : state) {
    IssuesFilterApply(nullptr, nullptr, nullptr);
    r.settle();
    state.PauseTiming();
    if (QnSizeOfList(Issues_main_w1->l_issues) != Issues || !by_title(r)) {
      state.SkipWithError("the refresh did not show every issue in the ranks' order");
      return;
    }
    state.ResumeTiming();
  }
}

void BM_qsort_and_bare_list(benchmark::State &state)
{
  ApplyRig &r = apply_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  std::vector<file_summary_t *> copy(Summary, Summary + Summary_num);
  for (auto _ : state) {
    state.PauseTiming();
    // The order the window's list ends in, undone.
    std::vector<file_summary_t *> items(copy.rbegin(), copy.rend());
    state.ResumeTiming();
    qsort(items.data(), items.size(), sizeof(file_summary_t *), by_priority_title_name);
    XmListDeleteAllItems(r.bare_list);
    XmListAddItemsUnselected(r.bare_list, r.lines.data(), static_cast<int>(r.lines.size()), 0);
    r.settle();
    benchmark::DoNotOptimize(items.data());
  }
}

// The keys of the round's order: those of by_priority_title_name, or the
// same inverted.
int by_keys_inverted(const void *a, const void *b)
{
  return by_priority_title_name(b, a);
}

// One round of a side of the changing pair, in the order the side did not
// take last: the option set or cleared and Apply, or the qsort and the bare
// list, up to the drawing. False when the window's list is not in the
// round's order (its first and last lines).
bool changing_round(ApplyRig &r, bool window, double *seconds)
{
  int &next = window ? r.next_of_window : r.next_of_bare;
  const int order = next;
  next = 1 - next;
  const std::vector<XmString> &round_lines = order == 0 ? r.lines : r.inverted_lines;
  if (window)
    XmToggleButtonSetState(Issues_filter->b_sort_order, order == 1 ? True : False, True);
  const double t0 = qnbench::cpu_seconds();
  if (window) {
    IssuesFilterApply(nullptr, nullptr, nullptr);
    r.settle();
  } else {
    qsort(r.bare_items.data(), r.bare_items.size(), sizeof(file_summary_t *),
          order == 0 ? by_priority_title_name : by_keys_inverted);
    XmListDeleteAllItems(r.bare_list);
    XmListAddItemsUnselected(r.bare_list, const_cast<XmString *>(round_lines.data()),
                             static_cast<int>(round_lines.size()), 0);
    r.settle();
  }
  *seconds = qnbench::cpu_seconds() - t0;
  if (!window)
    return true;
  Widget list = Issues_main_w1->l_issues;
  auto shows = [&](int row, XmString line) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(qn_list_get_str(list, row)));
    const bool same = XmStringCompare(s, line) != False;
    XmStringFree(s);
    return same;
  };
  return QnSizeOfList(list) == Issues && shows(1, round_lines.front()) && shows(Issues, round_lines.back());
}

void run_changing(benchmark::State &state, bool window)
{
  ApplyRig &r = apply_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  qnbench::time_in_turns(state, window, Changing_rounds,
                         [&r](bool side, double *seconds) { return changing_round(r, side, seconds); },
                         "the refresh did not list the issues in the round's order");
}

void BM_filter_apply_changing_order(benchmark::State &state)
{
  run_changing(state, true);
}

void BM_qsort_and_bare_list_changing_order(benchmark::State &state)
{
  run_changing(state, false);
}

} // namespace

BENCHMARK(BM_qsort_and_bare_list)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_apply)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_apply_changing_order)->Apply(qnbench::median_of_five_runs);
BENCHMARK(BM_qsort_and_bare_list_changing_order)->Apply(qnbench::median_of_five_runs);

QN_BENCH_RATIO("Filter Apply with two ranks over 50,000 issues / qsort by the same keys + bare list fill (aim <= 1.5)",
               "BM_filter_apply/iterations:5/real_time", "BM_qsort_and_bare_list/iterations:5/real_time");
QN_BENCH_RATIO("Filter Apply over 50,000 issues, the order inverted every round / qsort from the last order by the "
               "round's keys + bare list fill (aim <= 1.5)",
               "BM_filter_apply_changing_order/iterations:1/repeats:5/manual_time_median",
               "BM_qsort_and_bare_list_changing_order/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()

// The Issues main window's list rebuilt from 50,000 issues it already holds
// (nothing changed on the real central server: the refresh's fetch brings
// nothing), with the window's own line rule and the redraw, against the
// toolkit list filled with the same 50,000 row texts and drawn, in the same
// run and on the same display. A second pair changes the input every round:
// before each refresh another client (this process's own connection, as
// another client would through its) gives 100 issues spread over the list
// new titles on the server, so that the refresh's fetch brings them, the
// merge takes them in and their rows are written again; the toolkit list is
// filled with the rows the main list then shows. The two sides are timed in
// turns.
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
#include <vector>

#include "app_context.h"
#include "app_resources.h"
#include "gui_client.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_window.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "qn_reservations.h"
#include "summary_netform.h"

namespace {

const int Issues = 50000;
const int Rounds = 5;
// Rounds of each side in one run of the changing pair, and the issues
// changed on the server before each of its refreshes.
const int Changing_rounds = 6;
const int Changed_issues = 100;

struct MainListRig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Widget other_list = nullptr;
  std::vector<std::string> texts;
  // The changing pair: the rows the main list showed after its last round
  // (the bare side fills them in), the next issue to change and the
  // round's number, which the new titles carry.
  std::vector<std::string> shown;
  int next_change = 1;
  int changing_round = 0;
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
    shown = texts;
    ok = Summary_num == Issues && static_cast<int>(texts.size()) == Issues;
  }

  // Gives the next Changed_issues issues new titles on the server in one
  // modification, through this process's own connection, as another client
  // would through its; the program's own copies stay as they are until its
  // refresh. Their places in the list (which is in name order) by *changed,
  // their new rows by *rows. False when the modification failed.
  bool change_on_server(std::vector<int> *changed, std::vector<std::string> *rows)
  {
    changing_round++;
    changed->clear();
    rows->clear();
    std::vector<file_summary_t *> copies;
    bool sent = true;
    for (int i = 0; sent && i < Changed_issues; i++, next_change += 97) {
      const std::string name = qnbench::generated_issue_name(next_change % Issues + 1, "++ISSUES++");
      const int at = qn_summary_index(Summary, name.c_str());
      sent = at >= 0;
      if (!sent)
        break;
      file_summary_t *copy = nullptr;
      make_new_item_at(&copy, Attr, Attr_num, 0);
      copy_item(Summary[at], copy, Attr, Attr_num);
      const std::string title =
          std::string(Summary[at]->attr_val[0].text_string) + ", round " + std::to_string(changing_round);
      free(copy->attr_val[0].text_string);
      copy->attr_val[0].text_string = strdup(title.c_str());
      copies.push_back(copy);
      changed->push_back(at);
      rows->push_back(name + " " + title);
    }
    copies.push_back(nullptr);
    int result = -99;
    sent = sent && qn_mod_request(copies.data(), Attr, Attr_num, &result) == 0 && result == 0;
    char reason_text[] = "MODIFY\tbench\t1.1\tNew";
    char *reason[] = {reason_text, nullptr};
    for (size_t k = 0; sent && copies[k] != nullptr; k++)
      sent = qn_mod_update(copies[k], Attr, Attr_num, reason, nullptr) == 0;
    sent = qn_mod_complete() == 0 && sent;
    for (file_summary_t *copy : copies)
      if (copy != nullptr)
        qn_free_summary_item(Attr, copy);
    return sent;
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

// One round of a side of the changing pair: issues changed on the server
// (outside the time) and the main list refreshed, or the toolkit list filled
// with the rows the main list showed after its last round, up to the
// drawing. False when a change failed or the main list does not show the
// changed issues' new rows.
bool changing_round(MainListRig &r, bool main_side, double *seconds)
{
  std::vector<int> changed;
  std::vector<std::string> rows;
  if (main_side && !r.change_on_server(&changed, &rows))
    return false;
  const double t0 = qnbench::cpu_seconds();
  if (main_side) {
    my_do_filter();
    r.settle();
  } else {
    r.fill_other(r.shown);
  }
  *seconds = qnbench::cpu_seconds() - t0;
  if (!main_side)
    return true;
  Widget list = Issues_main_w1->l_issues;
  if (QnSizeOfList(list) != Issues)
    return false;
  for (size_t k = 0; k < changed.size(); k++)
    if (rows[k] != qn_list_get_str(list, changed[k] + 1))
      return false;
  for (int row = 1; row <= Issues; row++)
    r.shown[static_cast<size_t>(row - 1)] = qn_list_get_str(list, row);
  return true;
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
                         "a change failed, or the refresh did not show the changed titles");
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
QN_BENCH_RATIO("main list rebuild of 50,000 issues, 100 of them changed on the server each round / toolkit list fill "
               "of the texts it shows (aim <= 1.5)",
               "BM_main_list_rebuild_changing/iterations:1/repeats:5/manual_time_median",
               "BM_toolkit_list_fill_changing/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()

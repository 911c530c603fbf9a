// Apply of the Issues program's Text Match dialog with a pattern for each
// text pane and "Either area (OR)" over the 5,000 issues of the main list
// (their panes a few hundred bytes each, a third of the first panes and a
// fifth of the second ones matching), the result listed and drawn, against
// the two searches alone over the same files with the same input, in the
// same run and on the same display.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"
#include "issues_group_rig.h"
#include "server_bench_rig.h"

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstring>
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
#include "qn_list.h"
#include "text_match.h"
#include "text_match_window.h"
#include "win_toolbox.h"

namespace {

const int Issues = 5000;
const int Rounds = 10;
// Issues whose first pane holds the first pattern, or whose second pane
// holds the second: every third, every fifth.
const int Expected = Issues / 3 + Issues / 5 - Issues / 15;

std::string pane(int n, int which)
{
  std::string text;
  for (int line = 0; line < 6; line++)
    text += "line " + std::to_string(line) + " of pane " + std::to_string(which) + " of issue number " +
            std::to_string(n) + ", some words to read through\n";
  if (which == 1 && n % 3 == 0)
    text += "the Needle is here\n";
  if (which == 2 && n % 5 == 0)
    text += "a HAYSTACK as well\n";
  return text;
}

struct MatchRig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  std::vector<match_list_t> entries;
  std::vector<std::string> names, titles;
  std::vector<match_list_t *> input;
  bool ok = false;

  MatchRig()
  {
    if (xvfb.name().empty()) {
      fprintf(stderr, "bench_text_match_apply: the display did not start\n");
      return;
    }
    if (const char *failed = qnbench::start_issues_group(rig, "Issues", "++ISSUES++", Issues, &Attr, &Attr_num)) {
      fprintf(stderr, "bench_text_match_apply: %s\n", failed);
      return;
    }
    if (qn_read_groups(&Group, &Num_groups) != 0)
      return;
    for (int n = 1; n <= Issues; n++) {
      const std::string name = qnbench::generated_issue_name(n, "++ISSUES++");
      for (int which = 1; which <= 2; which++)
        qnbench::write_text(std::string(qn_latest_dir()) + "/" + name + "." + std::to_string(which), pane(n, which));
    }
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
    settle();
    populate_filter_form(1);
    my_do_filter();
    settle();
    match_p1_objects_initialize(Issues_main_w1->w1);
    match_p1_objects *mp = Match_p1;
    if (mp == nullptr)
      return;
    XtPopup(mp->p1, XtGrabNone);
    QnSetString(mp->t_text1, "needle");
    QnSetString(mp->t_text2, "haystack");
    for (Widget on : {mp->b_as_is_1, mp->b_as_is_2, mp->b_or_compare})
      XmToggleButtonSetState(on, True, False);
    for (Widget off : {mp->b_and_1, mp->b_or_1, mp->b_and_2, mp->b_or_2, mp->b_and_compare, mp->b_case_1,
                       mp->b_case_2})
      XmToggleButtonSetState(off, False, False);
    settle();
    // The same input for the searches alone: the listed issues' names.
    for (int row = 1; row <= QnSizeOfList(Issues_main_w1->l_issues); row++) {
      const int index = QnGetListData(Issues_main_w1->l_issues, row);
      names.push_back(Summary[index]->filename);
      titles.push_back("issue");
    }
    entries.resize(names.size());
    for (size_t i = 0; i < names.size(); i++)
      entries[i] = match_list_t{names[i].data(), titles[i].data(), nullptr};
    for (match_list_t &e : entries)
      input.push_back(&e);
    input.push_back(nullptr);
    ok = Summary_num == Issues && static_cast<int>(names.size()) == Issues;
  }

  void settle() { qnbench::settle_toolkit(display, ctx); }
};

MatchRig &match_rig()
{
  static MatchRig r;
  return r;
}

void BM_match_apply(benchmark::State &state)
{
  MatchRig &r = match_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  for (auto _ : state) {
    MatchApply(nullptr, nullptr, nullptr);
    r.settle();
    state.PauseTiming();
    if (QnSizeOfList(Match_p1->l_files) != Expected) {
      state.SkipWithError("the dialog did not list every issue that matches");
      return;
    }
    state.ResumeTiming();
  }
}

void BM_two_searches(benchmark::State &state)
{
  MatchRig &r = match_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  for (auto _ : state) {
    match_list_t **first = nullptr, **second = nullptr;
    text_match(qn_latest_dir(), r.input.data(), "needle", 1, MATCH_WHOLE, "1", &first);
    text_match(qn_latest_dir(), r.input.data(), "haystack", 1, MATCH_WHOLE, "2", &second);
    int found = 0;
    for (match_list_t **l : {first, second})
      for (int i = 0; l != nullptr && l[i] != nullptr; i++)
        found++;
    free_match_list(first);
    free_match_list(second);
    state.PauseTiming();
    if (found != Issues / 3 + Issues / 5) {
      state.SkipWithError("the searches did not find every issue that matches");
      return;
    }
    state.ResumeTiming();
  }
}

} // namespace

BENCHMARK(BM_two_searches)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_match_apply)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("Text Match Apply, two patterns by OR over 5,000 issues / the two searches alone (aim <= 1.2)",
               "BM_match_apply/iterations:10/real_time", "BM_two_searches/iterations:10/real_time");

QN_BENCH_MAIN()

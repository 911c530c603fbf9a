// Reopening an issue in a window taken from the cache of closed issue
// windows: from get_and_display to the window mapped, filled and drawn, for
// an issue of 50 attributes on the real central server, against what no
// reopening can do without: the fetch of its two panes (get_latest_text)
// and the same window, already filled, mapped and drawn. Both sides wait
// for the server and the display alike, so a change of the machine's load
// moves both; the fetch alone, a round trip of a tenth of a millisecond or
// less on a quiet machine and several times that under load, would move
// the ratio with the load instead. The two sides are timed in turns, by
// the clock (the drawing is the display's work).
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"
#include "server_bench_rig.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app_context.h"
#include "app_resources.h"
#include "gui_client.h"
#include "issue_form.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "main_window.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "text_panes.h"

namespace {

const int Attributes = 50;
const int Rounds = 60;

std::string attributes()
{
  std::string a = "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,Medium,High\n";
  for (int i = 4; i <= Attributes; i++)
    a += (i % 3 == 0 ? "ONE_OF_MANY\tChoice" + std::to_string(i) + "\tyes,no,maybe\n"
                     : "TEXT_FIELD\tField" + std::to_string(i) + "\t30\n");
  return a;
}

struct IssueWindowRig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  std::string name;
  file_summary_t *item = nullptr;
  // The issue's window, which waits in the cache between the rounds.
  Widget shell = nullptr;
  bool ok = false;

  IssueWindowRig()
  {
    const std::string g = rig.make_group("++ISSUES++");
    if (qn_dir_prep() != 0)
      return;
    qnbench::write_text(g + "/Tables/Attributes", attributes());
    char issue[QN_ISSUENAME_SIZE];
    make_issuename_string(issue, 1, "++ISSUES++");
    name = issue;
    std::string values;
    for (int i = 4; i <= Attributes; i++)
      values += i % 3 == 0 ? "ATTRIBUTE\tChoice" + std::to_string(i) + "\t\tmaybe\n"
                           : "ATTRIBUTE\tField" + std::to_string(i) + "\t\tvalue " + std::to_string(i) + "\n";
    qnbench::write_text(g + "/Info/" + name,
                        "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                        "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                        "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
                        "STATE\t\tNew\t\t1.1\nATTRIBUTE\tTitle\t\tthe benchmark's issue\n"
                        "ATTRIBUTE\tPriority\t\tLow\n" + values);
    std::string pane;
    for (int i = 0; i < 40; i++)
      pane += "line " + std::to_string(i) + " of a problem described at some length, past the eighty columns "
                                           "a pane is reflowed at\n";
    qnbench::write_text(g + "/Latest/" + name + ".1", pane);
    qnbench::write_text(g + "/Latest/" + name + ".2", pane);
    if (xvfb.name().empty() || !rig.start_lm() || !rig.start_server())
      return;
    if (qn_set_group("++ISSUES++") != 0 || !qnbench::join_group(rig, "Issues", "++ISSUES++", &Attr, &Attr_num))
      return;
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
    // The program's own settings from those resources (the state labels'
    // font among them), read as the program reads them at start-up.
    read_app_resources(Issues_main_w1->w1);
    clamp_app_resources(&App_resource);
    XtRealizeWidget(Issues_main_w1->w1);
    populate_filter_form(1);
    my_do_filter();
    settle();
    const int index = qn_summary_index(Summary, name.c_str());
    if (index < 0)
      return;
    item = Summary[index];
    // The first opening builds the window; closed, it waits in the cache.
    get_and_display(item);
    settle();
    if (Issue_form_list == nullptr)
      return;
    shell = Issue_form_list->shell;
    IssuesFormDestroy(nullptr, Issue_form_list, nullptr);
    settle();
    ok = Issue_form_list == nullptr && form_cache_size() == 1;
  }

  void settle() { qnbench::settle_toolkit(display, ctx); }
};

IssueWindowRig &issue_window_rig()
{
  static IssueWindowRig r;
  return r;
}

using Clock = std::chrono::steady_clock;

bool mapped(Widget shell)
{
  XWindowAttributes a;
  return XGetWindowAttributes(display, XtWindow(shell), &a) && a.map_state == IsViewable;
}

// One reopening, timed up to the drawing; the window is closed into the
// cache again afterwards. False when the cached window was not the one
// reused and mapped.
bool reopen(IssueWindowRig &r, double *seconds)
{
  const Clock::time_point from = Clock::now();
  get_and_display(r.item);
  r.settle();
  *seconds = std::chrono::duration<double>(Clock::now() - from).count();
  issue_form_t *ip = Issue_form_list;
  if (ip == nullptr || form_cache_size() != 0 || ip->shell != r.shell || !mapped(ip->shell))
    return false;
  IssuesFormDestroy(nullptr, ip, nullptr);
  r.settle();
  return form_cache_size() == 1;
}

// The panes fetched and the cached window, as its last reopening left it,
// mapped and drawn, timed up to the drawing; it is unmapped again
// afterwards. False when a fetch failed or the window did not map.
bool fetch_and_show(IssueWindowRig &r, double *seconds)
{
  const Clock::time_point from = Clock::now();
  char *pane_text[2] = {nullptr, nullptr};
  const bool fetched = get_latest_text(r.name.c_str(), pane_text) == 0;
  free(pane_text[0]);
  free(pane_text[1]);
  XtPopup(r.shell, XtGrabNone);
  r.settle();
  *seconds = std::chrono::duration<double>(Clock::now() - from).count();
  const bool shown = mapped(r.shell);
  XtPopdown(r.shell);
  r.settle();
  return fetched && shown;
}

void run(benchmark::State &state, bool reopening)
{
  IssueWindowRig &r = issue_window_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  qnbench::time_in_turns(state, reopening, Rounds,
                         [&r](bool side, double *seconds) {
                           return side ? reopen(r, seconds) : fetch_and_show(r, seconds);
                         },
                         "the window was not reused and mapped, or the panes were not fetched");
}

void BM_reopen_cached_issue_window(benchmark::State &state)
{
  run(state, true);
}

void BM_fetch_panes_and_show_window(benchmark::State &state)
{
  run(state, false);
}

} // namespace

BENCHMARK(BM_reopen_cached_issue_window)->Apply(qnbench::median_of_five_runs);
BENCHMARK(BM_fetch_panes_and_show_window)->Apply(qnbench::median_of_five_runs);

QN_BENCH_RATIO("reopening a cached issue window of 50 attributes / fetching its panes and showing the window "
               "already filled (aim <= 3)",
               "BM_reopen_cached_issue_window/iterations:1/repeats:5/manual_time_median",
               "BM_fetch_panes_and_show_window/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()

// The list filter's rebuild of a main list of 20,000 issues from the real
// central server: a rebuild after 10 issues changed (it fetches only those
// and merges them in) against the first full read of all 20,000, each with
// the same list rebuilt on a display of the benchmark's own. The bytes the
// client received per rebuild are reported beside the times.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"
#include "issues_group_rig.h"
#include "server_bench_rig.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <linux/tcp.h>

#include <cstdio>
#include <string>

#include "app_context.h"
#include "issue_list_line.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "summary_netform.h"
#include "win_toolbox.h"

namespace {

const int Issues = 20000;
const int Changes = 10;
// The ratio at the end of the file names both benchmarks with "iterations:5", so a change here has
// to be made in those two strings as well.
const int Rounds = 5;

std::string issue_name(int n)
{
  return qnbench::generated_issue_name(n, "++ISSUES++");
}

// A row formatter is handed only the item and the buffer, so the descriptors its line needs reach
// it through this variable, which the rig sets before it registers the formatters.
attr_desc_t **Row_attr = nullptr;

// The Issues main list's own line (both date columns off), as the program
// hands the engine (with its length too): a formatter of the benchmark's own
// would time other work.
int row_text_length(file_summary_t *item, char *line)
{
  return format_line(item, Row_attr != nullptr ? Row_attr[0] : nullptr, line, QN_FILTER_LINE_SIZE, 0, 0);
}

void row_text(file_summary_t *item, char *line)
{
  // Goes through the length variant and drops its result, so the two formatters handed to the
  // engine cannot produce different lines.
  row_text_length(item, line);
}

// Bytes this end of the connection has received so far.
long long bytes_received(int sock)
{
  tcp_info ti{};
  socklen_t len = sizeof ti;
  if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0)
    return -1;
  // A running total since the connection was opened; callers read it before and after a rebuild
  // and use the difference.
  return static_cast<long long>(ti.tcpi_bytes_received);
}

struct FilterRig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  file_summary_t **summary = nullptr;
  int num = 0;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  // Members rather than locals of the constructor, because the two forms are given their addresses
  // as user data and outlive it.
  window_t main_footers{nullptr, nullptr}, filter_footers{nullptr, nullptr};
  Widget list = nullptr;
  // Runs on from round to round, so a later round changes other issues than the earlier ones did.
  int next_change = 1;
  bool ok = false;

  FilterRig()
  {
    if (xvfb.name().empty()) {
      fprintf(stderr, "bench_list_filter: the display did not start\n");
      return;
    }
    if (const char *failed = qnbench::start_issues_group(rig, "Issues", "++ISSUES++", Issues, &attr, &num_attr)) {
      fprintf(stderr, "bench_list_filter: %s\n", failed);
      return;
    }
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    Widget shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    XtVaSetValues(shell, XmNwidth, 600, XmNheight, 500, nullptr);
    Widget form = XmCreateForm(shell, const_cast<char *>("MainWindow"), nullptr, 0);
    Widget footer = XtVaCreateManagedWidget("footer", xmLabelWidgetClass, form, XmNbottomAttachment, XmATTACH_FORM,
                                            XmNleftAttachment, XmATTACH_FORM, nullptr);
    main_footers.left_footer = footer;
    QnSetUserData(form, &main_footers);
    Arg args[5];
    // The list fills the form down to the footer, which therefore has to exist before its widget
    // can be named as the bottom attachment.
    XtSetArg(args[0], XmNtopAttachment, XmATTACH_FORM);
    XtSetArg(args[1], XmNleftAttachment, XmATTACH_FORM);
    XtSetArg(args[2], XmNrightAttachment, XmATTACH_FORM);
    XtSetArg(args[3], XmNbottomAttachment, XmATTACH_WIDGET);
    XtSetArg(args[4], XmNbottomWidget, footer);
    qn_list_widget *rec = QnCreateScrolledList(form, "MainList", shell, args, 5, 1, nullptr, nullptr, nullptr);
    list = rec->list_da;
    XtManageChild(form);
    // The filter window: its count footer and an attribute panel without
    // fields.
    Widget fshell = XtVaCreatePopupShell("filter", topLevelShellWidgetClass, shell, nullptr);
    Widget popup = XmCreateForm(fshell, const_cast<char *>("FilterForm"), nullptr, 0);
    filter_footers.left_footer = XtVaCreateManagedWidget("count", xmLabelWidgetClass, popup, nullptr);
    QnSetUserData(popup, &filter_footers);
    Widget panel = XtVaCreateManagedWidget("Panel", xmFormWidgetClass, popup, nullptr);
    XtManageChild(popup);
    XtRealizeWidget(shell);
    settle();
    Row_attr = attr;
    // The engine gets the addresses of the rig's array, count and descriptors. That is how
    // do_filter, which takes no arguments, leaves its result where the benchmarks check it.
    prime_filter(form, list, popup, panel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, row_text, &summary,
                 &num, &attr, &num_attr);
    set_row_length_formatter(row_text_length);
    ok = true;
  }
  ~FilterRig()
  {
    // The summaries go first, since freeing them still takes the descriptors.
    qn_free_summary_array(attr, summary);
    qn_free_attr_desc_array(attr);
  }

  void settle() { qnbench::settle_toolkit(d, ctx); }

  // Changes the titles of the next issues through this process's own
  // connection, as another client would through its.
  bool change(int count)
  {
    // Stepping by 97, which shares no factor with 20,000, does not return to an issue until all
    // have been visited. The first round takes issues 2, 99, 196 and so on up to 875, ten
    // different ones, as the exact count in the rebuild benchmark requires.
    for (int i = 0; i < count; i++, next_change += 97) {
      int at = qn_summary_index(summary, issue_name((next_change % Issues) + 1).c_str());
      if (at < 0)
        return false;
      file_summary_t *one[2] = {summary[at], nullptr};
      // Starts at a value other than 0, so a result that was never filled in does not pass for a
      // granted request.
      int result = -99;
      char reason_text[] = "MODIFY\tbench\t1.1\tNew";
      char *reason[] = {reason_text, nullptr};
      if (qn_mod_request(one, attr, num_attr, &result) != 0 || result != 0)
        return false;
      if (qn_mod_update(summary[at], attr, num_attr, reason, nullptr) != 0 || qn_mod_complete() != 0)
        return false;
    }
    return true;
  }
};

FilterRig &filter_rig()
{
  // Built on first use and shared by both benchmarks; a failed start is not tried again, and each
  // benchmark then reports it through ok.
  static FilterRig r;
  return r;
}

void BM_first_full_read(benchmark::State &state)
{
  FilterRig &r = filter_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  long long bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // With the array gone and the count at 0 there is nothing to merge into, so each round reads
    // all issues anew. The freeing stays outside the time.
    qn_free_summary_array(r.attr, r.summary);
    r.summary = nullptr;
    r.num = 0;
    const long long before = bytes_received(server_socket());
    state.ResumeTiming();
    do_filter();
    // Inside the time, so that the list's work on the display counts as well as the fetch.
    r.settle();
    state.PauseTiming();
    bytes += bytes_received(server_socket()) - before;
    if (r.num != Issues || QnSizeOfList(r.list) != Issues) {
      state.SkipWithError("the first read did not show every issue");
      return;
    }
    // The timer must be running when the loop body ends: the next round begins by pausing it, and
    // the library stops it after the last.
    state.ResumeTiming();
  }
  state.counters["bytes_received"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_first_full_read)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_rebuild_after_ten_changes(benchmark::State &state)
{
  FilterRig &r = filter_rig();
  if (!r.ok) {
    state.SkipWithError("the server or the display did not start");
    return;
  }
  // When this benchmark is run alone, no full read has come before it, and change() needs the
  // array to find its issues.
  if (r.summary == nullptr)
    do_filter();
  long long bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!r.change(Changes)) {
      state.SkipWithError("a change failed");
      return;
    }
    // Read only after the changes, whose answers arrive over this same connection and would
    // otherwise be counted as the rebuild's.
    const long long before = bytes_received(server_socket());
    state.ResumeTiming();
    do_filter();
    r.settle();
    state.PauseTiming();
    bytes += bytes_received(server_socket()) - before;
    // Exactly 10 must be marked: fewer means a change was missed, and marks left from an earlier
    // round would make it 20. The list's length must stay at 20,000, as a modification neither
    // adds nor removes a row.
    int modified = 0;
    for (int i = 0; i < r.num; i++)
      modified += r.summary[i]->merge_result == MODIFIED ? 1 : 0;
    if (modified != Changes || QnSizeOfList(r.list) != Issues) {
      state.SkipWithError("the rebuild did not merge exactly the changed issues");
      return;
    }
    state.ResumeTiming();
  }
  state.counters["bytes_received"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
// Real time, because much of a rebuild is spent waiting for the server and the display, which this
// process's own processor time would leave out.
BENCHMARK(BM_rebuild_after_ten_changes)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("do_filter after 10 changes / first full read of 20,000 issues (aim <= 0.2)",
               "BM_rebuild_after_ten_changes/iterations:5/real_time", "BM_first_full_read/iterations:5/real_time");

} // namespace

QN_BENCH_MAIN()

// The Report Filter window's live count over 50,000 issues (the window's
// controls copied into the report engine, then every item tested), against
// the engine alone over the same items with the same filter loaded from
// the definitions file (its selections derived, then every item tested), in
// the same run, on a display of the benchmark's own. Both counts are
// checked equal first.
#include "bench_ratio.h"
#include "report_window_bench.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <string>

#include "gui_client.h"
#include "panel_items.h"
#include "report_current.h"
#include "report_definitions.h"
#include "report_filter_panel.h"
#include "report_filter_selections.h"
#include "report_filter_window.h"
#include "win_toolbox.h"

using namespace qnbench::report;

namespace {

// The program's report refresh, as the Issues program hands it over.
void refresh_items(int)
{
  rpt_filter(1, nullptr);
}

struct Window : DesignerBench {
  int expected = -1;

  Window() : DesignerBench(title_counts_definitions(), Title_counts_select, "Title counts", refresh_items)
  {
    if (!error.empty())
      return;
    CreateReportFilterAndSort(main);
    populate_rpt_form(1);
    rpt_filter(1, nullptr);
    // The window shows the saved filter: Priority Low or High, State new
    // or open.
    choose("Priority", {0, 2});
    choose("State", {0, 1});
    qnbench::settle_toolkit(d, ctx);
    const int by_engine = engine_count();
    rpt_filter_count_em();
    const int by_window = footer_count();
    if (by_engine <= 0 || by_engine != by_window)
      error = "the counts differ (" + std::to_string(by_engine) + " and " + std::to_string(by_window) + ")";
    expected = by_engine;
  }

  void choose(const char *label, std::initializer_list<int> toggles)
  {
    for (auto *p = static_cast<panel_item_t *>(QnGetUserData(Rpt_filter->f2)); p != nullptr; p = p->next) {
      if (p->attr_desc == nullptr || std::string(p->attr_desc->label) != label)
        continue;
      WidgetList kids = nullptr;
      const int n = QnGetKids(p->widget_id, &kids);
      for (int k : toggles)
        if (k < n)
          XmToggleButtonSetState(kids[k], True, False);
    }
  }

  // The engine alone: the saved filter loaded (untimed), then its
  // selections and the pass.
  static int engine_count()
  {
    char name[] = "Titles";
    get_rpt_setup("Issues", name, RPT_FILTER, RPT_LOCALE_DATABASE);
    return engine_pass();
  }
  static int engine_pass()
  {
    get_rpt_filter_selections();
    int count = 0;
    for (int i = 0; i < Rpt_Sum_num; i++) {
      const file_summary_t *it = Rpt_Sum[i];
      if (it == nullptr || it->is_terminated || it->is_dir)
        continue;
      if (validate_rpt_filter(i))
        count++;
    }
    return count;
  }
  int footer_count()
  {
    auto *pair = static_cast<window_t *>(QnGetUserData(Rpt_filter->f1));
    char *s = QnGetLabelString(pair->left_footer);
    const int n = s != nullptr ? atoi(s) : -1;
    free(s);
    return n;
  }
};

Window &window()
{
  static Window w;
  return w;
}

bool once(Window &w, bool live, double *seconds)
{
  if (live) {
    const double t0 = qnbench::cpu_seconds();
    rpt_filter_count_em();
    *seconds = qnbench::cpu_seconds() - t0;
    return w.footer_count() == w.expected;
  }
  char name[] = "Titles";
  get_rpt_setup("Issues", name, RPT_FILTER, RPT_LOCALE_DATABASE);
  const double t0 = qnbench::cpu_seconds();
  const int n = Window::engine_pass();
  *seconds = qnbench::cpu_seconds() - t0;
  return n == w.expected;
}

void run(benchmark::State &state, bool live)
{
  run_in_turns(state, window(), live, 6, once, "a count differed");
}

void BM_ReportFilterLiveCount(benchmark::State &state)
{
  run(state, true);
}
BENCHMARK(BM_ReportFilterLiveCount)->Apply(qnbench::median_of_five_runs);

void BM_EngineSelectionsAndPass(benchmark::State &state)
{
  run(state, false);
}
BENCHMARK(BM_EngineSelectionsAndPass)->Apply(qnbench::median_of_five_runs);

} // namespace

QN_BENCH_RATIO("report filter window's live count over 50,000 issues / the engine's selections and pass alone",
               "BM_ReportFilterLiveCount/iterations:1/repeats:5/manual_time_median",
               "BM_EngineSelectionsAndPass/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()

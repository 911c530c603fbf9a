// Showing the Activity panel for an issue whose Activity file holds 20,000
// lines (read, sorted by date, listed and drawn) and then sorting it by
// version, against inserting the same 20,000 row texts twice into a bare
// Motif list, on a display of the benchmark's own.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "activity_panel.h"
#include "app_resources.h"
#include "gui_client.h"
#include "issue_window.h"
#include "lists_and_choices.h"
#include "qn_dirs.h"

namespace {

const char Group[] = "++ISSUES++";
const char Issue[] = "I..1-234";
constexpr int Lines = 20000;

struct Rig {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Widget shell = nullptr;
  Widget bare = nullptr;
  std::string universe;
  std::vector<std::string> rows;
  bool ok = false;
  const char *why = "no display";

  Rig()
  {
    // The program's fallback resources, name and class, so that the panel
    // and the bare list have the program's fonts and sizes.
    d = qnbench::open_program_toolkit(xvfb, &ctx, Fallback_resources);
    if (d == nullptr)
      return;
    char tmpl[] = "/tmp/qnbench-activity-XXXXXX";
    why = "no universe";
    if (mkdtemp(tmpl) == nullptr)
      return;
    universe = tmpl;
    setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
    for (const char *var : {"QUARN_HOME", "QUARN_LICENSE_DIR", "QUARN_TMP"}) {
      const std::string dir = universe + "/" + var;
      std::filesystem::create_directories(dir);
      setenv(var, dir.c_str(), 1);
    }
    if (qn_dir_prep() != 0 || qn_set_group(Group) != 0)
      return;
    const std::string dir = qn_activity_dir(Group);
    std::filesystem::create_directories(dir);
    {
      // Versions, users and times in an order of their own, so that each
      // sort moves nearly every entry.
      std::ofstream out(dir + "/" + Issue);
      for (int i = 0; i < Lines; i++) {
        const int k = (i * 7919) % Lines;
        char date[32];
        snprintf(date, sizeof date, "2026/%02d/%02d,%02d:%02d:%02d", 1 + k % 12, 1 + k % 28, k % 24, k % 60,
                 (k / 60) % 60);
        out << "CHECK-IN\tuser" << (k % 37) << "\t1." << (k % 113) << "\tOpen\t" << date << "\tsrc/dir" << (k % 50)
            << "\tfile" << k << ".c\t" << k << "\n";
      }
    }
    static char app_name[] = "Issues";
    App_name = app_name;
    shell = XtVaAppCreateShell("Issues", "Issues", applicationShellWidgetClass, d, nullptr);
    Widget f = XtVaCreateManagedWidget("f", xmFormWidgetClass, shell, XmNwidth, 650, XmNheight, 400, nullptr);
    XtRealizeWidget(shell);
    ActivityInitialize(shell, "Activity");
    why = "the panel did not list the lines";
    show_and_sort();
    for (int row = 1; row <= QnSizeOfList(Activity_p1->tp1); row++) {
      char *s = QnGetPanelListStr(Activity_p1->tp1, row);
      rows.push_back(s);
      free(s);
    }
    // The bare list shows as many rows, as wide, as the panel's list, so
    // that both sides draw the same.
    Dimension width = 0, height = 0;
    XtVaGetValues(XtParent(Activity_p1->tp1), XmNwidth, &width, XmNheight, &height, nullptr);
    CancelActivity(nullptr, Activity_p1, nullptr);
    bare = XmCreateScrolledList(f, const_cast<char *>("bare"), nullptr, 0);
    XtVaSetValues(bare, XmNlistSizePolicy, XmCONSTANT, XmNscrollBarDisplayPolicy, XmSTATIC, nullptr);
    XtManageChild(bare);
    // Sized once managed: the form gives a new child its preferred size.
    XtVaSetValues(XtParent(bare), XmNwidth, width, XmNheight, height, nullptr);
    qnbench::settle_toolkit(d, ctx);
    ok = rows.size() == Lines;
  }
  ~Rig()
  {
    if (!universe.empty())
      std::filesystem::remove_all(universe);
  }

  // The issue window's Activity button, then the Version toggle.
  void show_and_sort()
  {
    static char name[] = "I..1-234";
    issue_form_t form{};
    form.issue_name = name;
    form.shell = shell;
    Show_activity(&form, Activity_p1);
    qnbench::settle_toolkit(d, ctx);
    SortActivityByVersion(Activity_p1->byVer, Activity_p1, nullptr);
    qnbench::settle_toolkit(d, ctx);
  }
};

Rig &rig()
{
  static Rig r;
  return r;
}

void BM_ShowAndSortByVersion(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError(r.why);
    return;
  }
  for (auto _ : state) {
    r.show_and_sort();
    state.PauseTiming();
    const bool listed = QnSizeOfList(Activity_p1->tp1) == Lines;
    CancelActivity(nullptr, Activity_p1, nullptr);
    qnbench::settle_toolkit(r.d, r.ctx);
    state.ResumeTiming();
    if (!listed) {
      state.SkipWithError("the panel listed something else");
      break;
    }
  }
}
BENCHMARK(BM_ShowAndSortByVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareListTwice(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError(r.why);
    return;
  }
  for (auto _ : state) {
    for (int pass = 0; pass < 2; pass++) {
      state.PauseTiming();
      XmListDeleteAllItems(r.bare);
      qnbench::settle_toolkit(r.d, r.ctx);
      state.ResumeTiming();
      std::vector<XmString> items;
      items.reserve(r.rows.size());
      for (const std::string &row : r.rows)
        items.push_back(XmStringCreateLocalized(const_cast<char *>(row.c_str())));
      XmListAddItems(r.bare, items.data(), static_cast<int>(items.size()), 0);
      for (XmString s : items)
        XmStringFree(s);
      qnbench::settle_toolkit(r.d, r.ctx);
    }
  }
}
BENCHMARK(BM_BareListTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("show the Activity panel for 20,000 lines and sort by version / the rows into a bare XmList twice "
               "(aim <= 2)",
               "BM_ShowAndSortByVersion/real_time", "BM_BareListTwice/real_time");

QN_BENCH_MAIN()

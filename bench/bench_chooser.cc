// The chooser's refresh of a directory of 20,000 files and 500
// subdirectories with a file pattern, against reading the same directory
// with qn_scandir, the status of every entry and the same rows added to two
// bare Motif lists at once.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_resources.h"
#include "chooser.h"
#include "lists_and_choices.h"
#include "qn_client_mode.h"
#include "qn_file.h"

namespace {

constexpr int Files = 20000, Dirs = 500;

struct ChooserRig {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  std::string dir;
  Widget bare_dirs = nullptr, bare_files = nullptr;
  std::vector<std::string> dir_rows, file_rows;
  bool ok = false;

  ChooserRig()
  {
    // The Issues program's fallback resources, name and class: the chooser
    // and the bare lists have its sizes and fonts.
    d = qnbench::open_program_toolkit(xvfb, &ctx, Fallback_resources);
    if (d == nullptr)
      return;
    char tmpl[] = "/tmp/qnbench-chooser.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    dir = tmpl;
    // Half the files match the pattern.
    for (int i = 0; i < Files; i++) {
      const std::string name = dir + "/file" + std::to_string(i) + (i % 2 == 0 ? ".c" : ".txt");
      FILE *f = fopen(name.c_str(), "w");
      if (f == nullptr)
        return;
      fclose(f);
    }
    for (int i = 0; i < Dirs; i++)
      std::filesystem::create_directory(dir + "/dir" + std::to_string(i));

    Widget shell = XtAppCreateShell("Issues", "Issues", applicationShellWidgetClass, d, nullptr, 0);
    Widget f = XtVaCreateManagedWidget("f", xmFormWidgetClass, shell, XmNwidth, 400, XmNheight, 300, nullptr);
    XtRealizeWidget(shell);

    init_chooser(shell, "Issues", "Issues", nullptr);
    chooser_setfilepattern("*.c");
    chooser_setdir(dir.c_str());
    chooser(nullptr, 0);
    chooser_setdir(dir.c_str());
    display_avail(Chooser_p1);
    qnbench::settle_toolkit(d, ctx);
    // Each bare list shows as many rows, as wide, as the chooser's list
    // beside it, so that both sides draw the same.
    bare_dirs = list_like(f, "dirs", Chooser_p1->l_dir);
    bare_files = list_like(f, "files", Chooser_p1->l_files);
    XtVaSetValues(XtParent(bare_files), XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, XtParent(bare_dirs),
                  nullptr);
    qnbench::settle_toolkit(d, ctx);
    // The rows the chooser shows, for the baseline to add.
    for (int row = 1; row <= QnSizeOfList(Chooser_p1->l_dir); row++) {
      char *s = QnGetPanelListStr(Chooser_p1->l_dir, row);
      dir_rows.push_back(s);
      free(s);
    }
    for (int row = 1; row <= QnSizeOfList(Chooser_p1->l_files); row++) {
      char *s = QnGetPanelListStr(Chooser_p1->l_files, row);
      file_rows.push_back(s);
      free(s);
    }
    ok = dir_rows.size() == Dirs + 1 && file_rows.size() == Files / 2;
  }
  // A bare list of the chooser's list's size, scroll bars and rows. The
  // chooser's lists keep their size by their places in its form; a bare
  // list keeps it by its constant size policy.
  static Widget list_like(Widget parent, const char *name, Widget like)
  {
    Dimension width = 0, height = 0;
    unsigned char bar_policy = 0;
    int visible = 0;
    XtVaGetValues(like, XmNscrollBarDisplayPolicy, &bar_policy, XmNvisibleItemCount, &visible, nullptr);
    XtVaGetValues(XtParent(like), XmNwidth, &width, XmNheight, &height, nullptr);
    Arg args[3];
    XtSetArg(args[0], XmNlistSizePolicy, XmCONSTANT);
    XtSetArg(args[1], XmNscrollBarDisplayPolicy, bar_policy);
    XtSetArg(args[2], XmNvisibleItemCount, visible);
    Widget list = XmCreateScrolledList(parent, const_cast<char *>(name), args, 3);
    XtManageChild(list);
    // Sized once managed: the form gives a new child its preferred size.
    XtVaSetValues(XtParent(list), XmNwidth, width, XmNheight, height, nullptr);
    return list;
  }

  ~ChooserRig()
  {
    if (!dir.empty())
      std::filesystem::remove_all(dir);
  }
};

ChooserRig &rig()
{
  static ChooserRig r;
  return r;
}

void BM_DisplayAvail(benchmark::State &state)
{
  ChooserRig &r = rig();
  if (!r.ok) {
    state.SkipWithError("no display or no directory");
    return;
  }
  for (auto _ : state) {
    chooser_setdir(r.dir.c_str());
    display_avail(Chooser_p1);
    qnbench::settle_toolkit(r.d, r.ctx);
  }
  if (QnSizeOfList(Chooser_p1->l_files) != Files / 2)
    state.SkipWithError("the chooser listed something else");
}
BENCHMARK(BM_DisplayAvail)->Unit(benchmark::kMillisecond)->UseRealTime();

void fill(Widget list, const std::vector<std::string> &rows)
{
  std::vector<XmString> items;
  items.reserve(rows.size());
  for (const std::string &row : rows)
    items.push_back(XmStringCreateLocalized(const_cast<char *>(row.c_str())));
  XmListDeleteAllItems(list);
  XmListAddItems(list, items.data(), static_cast<int>(items.size()), 0);
  for (XmString s : items)
    XmStringFree(s);
}

void BM_ScanStatAndTwoLists(benchmark::State &state)
{
  ChooserRig &r = rig();
  if (!r.ok) {
    state.SkipWithError("no display or no directory");
    return;
  }
  for (auto _ : state) {
    struct qn_direct **names = nullptr;
    const int n = qn_scandir(r.dir.c_str(), &names, nullptr, qn_alphasort, QN_MODE_LOCAL);
    int dirs = 0;
    for (int i = 0; i < n; i++) {
      struct stat st;
      if (stat((r.dir + "/" + names[i]->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        dirs++;
    }
    free_qn_scandir(n, names);
    benchmark::DoNotOptimize(dirs);
    fill(r.bare_dirs, r.dir_rows);
    fill(r.bare_files, r.file_rows);
    qnbench::settle_toolkit(r.d, r.ctx);
  }
}
BENCHMARK(BM_ScanStatAndTwoLists)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("display_avail / qn_scandir + stat + XmListAddItems, 20,000 files and 500 directories",
               "BM_DisplayAvail/real_time", "BM_ScanStatAndTwoLists/real_time");

QN_BENCH_MAIN()

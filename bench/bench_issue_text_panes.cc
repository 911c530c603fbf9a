// Loading a 2 MB stored text into an append-only pane and reading the pane
// back for submission, against setting and getting the same text on a bare
// text widget.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>

#include <cstdlib>
#include <string>

#include "app_resources.h"
#include "issue_window.h"
#include "issue_text_panes.h"

namespace {

struct Panes {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  issue_form_t form{};
  Widget bare = nullptr;
  std::string big;
  char *pane_text[2] = {nullptr, nullptr};
  bool ok = false;

  Panes()
  {
    // The program's fallback resources: the panes wrap their lines and
    // take the program's font, as the issue window's panes do.
    d = qnbench::open_program_toolkit(xvfb, &ctx, Fallback_resources);
    if (d == nullptr)
      return;
    Widget shell = XtAppCreateShell("Issues", "Issues", applicationShellWidgetClass, d, nullptr, 0);
    Widget f = XtVaCreateManagedWidget("f", xmFormWidgetClass, shell, nullptr);
    auto text = [&](const char *name) {
      return XtVaCreateManagedWidget(name, xmTextWidgetClass, f, XmNeditMode, XmMULTI_LINE_EDIT, nullptr);
    };
    form.readonly_text[0] = text("AppendText1");
    form.text[0] = text("Text1");
    form.text[1] = text("Text2");
    bare = text("bare");
    // The bare text lays its lines out as the append-only pane does: the
    // same wrapping, font and size.
    Boolean wrap = False;
    XmFontList font = nullptr;
    short columns = 0, rows = 0;
    XtVaGetValues(form.readonly_text[0], XmNwordWrap, &wrap, XmNfontList, &font, XmNcolumns, &columns, XmNrows,
                  &rows, nullptr);
    XtVaSetValues(bare, XmNwordWrap, wrap, XmNfontList, font, XmNcolumns, columns, XmNrows, rows, nullptr);
    XtRealizeWidget(shell);
    while (big.size() < (2u << 20))
      big += std::string(79, 'p') + "\n";
    pane_text[0] = const_cast<char *>(big.c_str());
    ok = true;
  }
};

Panes &panes()
{
  static Panes p;
  return p;
}

void BM_LoadAndReadAppendOnlyPane(benchmark::State &state)
{
  Panes &p = panes();
  if (!p.ok) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    load_text_areas(&p.form, p.pane_text);
    char *got = get_issue_text(p.form.readonly_text[0], p.form.text[0]);
    benchmark::DoNotOptimize(got);
    free(got);
  }
}
BENCHMARK(BM_LoadAndReadAppendOnlyPane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

void BM_BareSetAndGet(benchmark::State &state)
{
  Panes &p = panes();
  if (!p.ok) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    XmTextSetString(p.bare, p.pane_text[0]);
    char *got = XmTextGetString(p.bare);
    benchmark::DoNotOptimize(got);
    XtFree(got);
  }
}
BENCHMARK(BM_BareSetAndGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

QN_BENCH_RATIO("load_text_areas + get_issue_text / XmTextSetString + XmTextGetString, 2 MB",
               "BM_LoadAndReadAppendOnlyPane/iterations:50/real_time", "BM_BareSetAndGet/iterations:50/real_time");

QN_BENCH_MAIN()

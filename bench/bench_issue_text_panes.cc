// Loading a 2 MB stored text into an append-only pane and reading the pane
// back for submission, against setting and getting the same text on a bare
// text widget. Every round of the first pair loads the text the pane already
// holds; the second pair loads another text each round (two texts of the
// same size by turns, on both sides), so that the pane lays out and draws a
// new text every time, the two sides timed in turns.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>

#include <cstdlib>
#include <string>

#include "app_resources.h"
#include "issue_form.h"
#include "issue_text_panes.h"

namespace {

struct Panes {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  issue_form_t form{};
  Widget bare = nullptr;
  std::string big, other;
  char *pane_text[2] = {nullptr, nullptr};
  // The text each side loads next in the changing pair (0: big, 1: other).
  int next_of_pane = 1, next_of_bare = 1;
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
    // The other text: as many lines of the same length, other letters.
    other = big;
    for (char &c : other)
      if (c == 'p')
        c = 'q';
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

// One round of a side of the changing pair: the text the side did not load
// last, loaded and read back, up to the drawing. False when the text read
// back is not the one loaded.
bool changing_round(Panes &p, bool pane, double *seconds)
{
  int &next = pane ? p.next_of_pane : p.next_of_bare;
  const std::string &text = next == 0 ? p.big : p.other;
  next = 1 - next;
  char *loaded[2] = {const_cast<char *>(text.c_str()), nullptr};
  const double t0 = qnbench::cpu_seconds();
  char *got = nullptr;
  if (pane) {
    load_text_areas(&p.form, loaded);
    got = get_issue_text(p.form.readonly_text[0], p.form.text[0]);
  } else {
    XmTextSetString(p.bare, loaded[0]);
    got = XmTextGetString(p.bare);
  }
  qnbench::settle_toolkit(p.d, p.ctx);
  *seconds = qnbench::cpu_seconds() - t0;
  const bool same = got != nullptr && text == got;
  if (pane)
    free(got);
  else
    XtFree(got);
  return same;
}

void run_changing(benchmark::State &state, bool pane)
{
  Panes &p = panes();
  if (!p.ok) {
    state.SkipWithError("no display");
    return;
  }
  qnbench::time_in_turns(state, pane, 8, [&p](bool side, double *seconds) { return changing_round(p, side, seconds); },
                         "the text read back is not the one loaded");
}

void BM_LoadAndReadChangingText(benchmark::State &state)
{
  run_changing(state, true);
}
BENCHMARK(BM_LoadAndReadChangingText)->Apply(qnbench::median_of_five_runs);

void BM_BareSetAndGetChangingText(benchmark::State &state)
{
  run_changing(state, false);
}
BENCHMARK(BM_BareSetAndGetChangingText)->Apply(qnbench::median_of_five_runs);

} // namespace

QN_BENCH_RATIO("load_text_areas + get_issue_text / XmTextSetString + XmTextGetString, 2 MB",
               "BM_LoadAndReadAppendOnlyPane/iterations:50/real_time", "BM_BareSetAndGet/iterations:50/real_time");
QN_BENCH_RATIO("load_text_areas + get_issue_text / XmTextSetString + XmTextGetString, 2 MB, another text each round",
               "BM_LoadAndReadChangingText/iterations:1/repeats:5/manual_time_median",
               "BM_BareSetAndGetChangingText/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()

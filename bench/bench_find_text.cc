// A regular-expression search of a 1 MB text whose first match ends 900,000
// characters after the cursor, against one search of the C library over the
// same text.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>

#include <string>

#include "find_text.h"
#include "text_match.h"

namespace {

// Holds one text twice, in a Text widget and in a string, so that both benchmarks search equal
// characters. ok turns true only once the widget is filled, and each benchmark tests it first.
struct FindRig {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Widget text = nullptr;
  std::string big;
  bool ok = false;

  FindRig()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    Widget shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    Widget f = XtVaCreateManagedWidget("f", xmFormWidgetClass, shell, nullptr);
    text = XtVaCreateManagedWidget("text", xmTextWidgetClass, f, XmNeditMode, XmMULTI_LINE_EDIT, nullptr);
    XtRealizeWidget(shell);
    while (big.size() < 900000 - 10)
      big += std::string(69, 'a') + "\n";
    // Lines of 70 characters reach 899,990 exactly after 12,857 rounds, so this cut matters only
    // if the line length changes. The eight characters added next put "needle" at 899,992 up to
    // 899,998.
    big.resize(900000 - 10);
    big += "xxnee";
    big += "dle";  // the match "nee+dle" ends 900,000 - 2 after the start
    while (big.size() < (1u << 20))
      big += std::string(69, 'b') + "\n";
    XmTextSetString(text, const_cast<char *>(big.c_str()));
    ok = true;
  }
};

FindRig &rig()
{
  static FindRig r;
  return r;
}

char Pattern[] = "nee*dle";

void BM_HighlightMatch(benchmark::State &state)
{
  FindRig &r = rig();
  if (!r.ok) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    // Without this, the selection left by the previous iteration could pass the check below even
    // if the search found nothing.
    XmTextClearSelection(r.text, CurrentTime);
    // The cursor goes back to 0 so that each iteration crosses the same stretch of text.
    XmTextSetInsertionPosition(r.text, 0);
    highlight_match(r.text, Pattern, 0);
    XmTextPosition from = 0, to = 0;
    // A selection's end is the position after its last character, here 899,998.
    if (!XmTextGetSelectionPosition(r.text, &from, &to) || to != 900000 - 2) {
      state.SkipWithError("the match was not selected");
      return;
    }
  }
}
BENCHMARK(BM_HighlightMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneSearch(benchmark::State &state)
{
  FindRig &r = rig();
  if (!r.ok) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(search_expression(Pattern, r.big.c_str()));
}
BENCHMARK(BM_OneSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// UseRealTime appends "/real_time" to the benchmark names, so these strings must carry it.
QN_BENCH_RATIO("highlight_match / one re_exec, 1 MB, first match ending at 900,000", "BM_HighlightMatch/real_time",
               "BM_OneSearch/real_time");

QN_BENCH_MAIN()

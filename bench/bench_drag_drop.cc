// A drag of 5,000 issues: from the drag action on a label site, whose start
// function writes the universe and appends one "|name\tgroup" per issue,
// until the display has QN_DND at 102 (the release's action and a sync),
// against a bare client's one change of QN_DND_STR to the same text and a
// sync, on the same display.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"

#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <Xm/Xm.h>
#include <Xm/Label.h>

#include <string>
#include <vector>

#include "drag_drop.h"
#include "gui_client.h"
#include "win_toolbox.h"

namespace {

constexpr int Items = 5000;

std::vector<std::string> &item_texts()
{
  static std::vector<std::string> texts;
  if (texts.empty())
    for (int i = 1; i <= Items; i++) {
      char name[32];
      snprintf(name, sizeof name, "|I%07d-++ISSUES++\t++ISSUES++", i);
      texts.push_back(name);
    }
  return texts;
}

const char Universe[] = "/srv/quarn/universe";

void start_of_drag()
{
  set_dnd_string(Universe);
  for (const std::string &t : item_texts())
    append_dnd_string(t.c_str());
}

struct DragSite {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Display *bare = nullptr;
  Widget shell = nullptr, label = nullptr;
  std::string text;
  bool ok = false;

  DragSite()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    display = d;
    shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    label = XtVaCreateManagedWidget("DragTarget", xmLabelWidgetClass, shell, XmNwidth, 40, XmNheight, 40, nullptr);
    XtRealizeWidget(shell);
    QnInitWinToolbox(shell);
    std::string bits(32 * 4, '\x5a');
    Pixmap pix = XCreatePixmapFromBitmapData(d, DefaultRootWindow(d), bits.data(), 32, 32, 1, 0, 1);
    if (enable_drag_site(label, start_of_drag, nullptr, pix) != 0)
      return;
    qnbench::settle_toolkit(d, ctx);
    bare = XOpenDisplay(xvfb.name().c_str());
    text = Universe;
    for (const std::string &t : item_texts())
      text += t;
    ok = bare != nullptr;
  }
};

DragSite &site()
{
  static DragSite s;
  return s;
}

void BM_DragOfManyIssues(benchmark::State &state)
{
  DragSite &s = site();
  if (!s.ok) {
    state.SkipWithError("no display or no drag site");
    return;
  }
  // The release's action returns once the display has the drop (it syncs
  // before the clear's timer starts).
  for (auto _ : state) {
    drag(s.label, nullptr, nullptr, nullptr);
    drag_complete(s.label, nullptr, nullptr, nullptr);
  }
  char *got = get_dnd_string(s.label);
  const bool whole = got != nullptr && s.text.compare(0, Dnd_string_max, got) == 0;
  free(got);
  if (get_dnd_data(s.label) != Dnd_dropped || !whole)
    state.SkipWithError("the display did not hold the drop");
  state.counters["bytes"] = static_cast<double>(s.text.size());
}
BENCHMARK(BM_DragOfManyIssues)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same text in one change by a client of its own.
void BM_OneChangeOfTheText(benchmark::State &state)
{
  DragSite &s = site();
  if (!s.ok) {
    state.SkipWithError("no display or no drag site");
    return;
  }
  const Atom atom = XInternAtom(s.bare, "QN_DND_STR", False);
  for (auto _ : state) {
    XChangeProperty(s.bare, DefaultRootWindow(s.bare), atom, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(s.text.data()), static_cast<int>(s.text.size()));
    XSync(s.bare, False);
  }
}
BENCHMARK(BM_OneChangeOfTheText)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("drag of 5,000 issues to the drop / one change of the same text", "BM_DragOfManyIssues/real_time",
               "BM_OneChangeOfTheText/real_time");

QN_BENCH_MAIN()

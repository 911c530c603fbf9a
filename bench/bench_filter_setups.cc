// Saving one filter setup of 40 items rewrites the whole per-user file of
// 500 setups (about 20,000 lines), with its backup. Reading the file,
// dropping the setup's old lines and adding the new ones must cost little
// beside the rewrite itself: the baseline writes the same bytes to a new
// file, flushes and syncs it and renames it over another, in the same run.
// The panel is a real filter panel on the benchmark's own display.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/TextF.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "filter_setups.h"
#include "form_builder.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "qn_dirs.h"
#include "win_toolbox.h"

namespace {

constexpr int Items = 40;
constexpr int Setups = 500;
constexpr int Choices = 6;
const char Group[] = "bench";
const char App[] = "Issues";

struct Desc {
  attr_desc_t d{};
  std::string label;
  std::vector<std::string> choice_text;
  std::vector<char *> choices;
  list_attr_desc_t l{};
  text_attr_desc_t t{40, 50, 0, 0};
  check_attr_desc_t c{};
};

std::string make_dir(const std::string &path)
{
  std::string cmd = "mkdir -p '" + path + "'";
  if (system(cmd.c_str()) != 0)
    abort();
  return path;
}

struct Rig {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  std::string root;
  std::string file;
  std::vector<std::unique_ptr<Desc>> descs;
  std::vector<attr_desc_t *> attrs;
  int num_attr = Items;
  file_summary_t **summary = nullptr;
  int summary_num = 0;
  attr_desc_t **attr_array = nullptr;
  bool ok = false;

  Rig()
  {
    char tmpl[] = "/tmp/qnbench_setups.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    root = tmpl;
    // The file lies in HOME; the group names its keys.
    setenv("HOME", make_dir(root + "/home").c_str(), 1);
    unsetenv("QUARN_USER");
    setenv("QUARN_UNIVERSE_DIR", make_dir(root + "/universe").c_str(), 1);
    setenv("QUARN_HOME", make_dir(root + "/quarn").c_str(), 1);
    setenv("QUARN_LICENSE_DIR", make_dir(root + "/license").c_str(), 1);
    if (qn_dir_prep() != 0 || qn_set_group(Group) != 0)
      return;
    file = getUserFilterFile();

    d = qnbench::open_bench_toolkit(xvfb, &ctx, App);
    if (d == nullptr)
      return;
    for (int k = 0; k < Items; k++) {
      auto desc = std::make_unique<Desc>();
      Desc &e = *desc;
      e.label = "Attribute" + std::to_string(k);
      e.d.label = e.label.data();
      switch (k % 3) {
      case 0:
        e.d.type = TEXT_FIELD;
        e.d.t_info = &e.t;
        break;
      case 1:
        e.d.type = X_OF_MANY;
        for (int i = 0; i < Choices; i++)
          e.choice_text.push_back("choice" + std::to_string(i));
        for (std::string &s : e.choice_text)
          e.choices.push_back(s.data());
        e.choices.push_back(nullptr);
        e.l.num_choices = Choices;
        e.l.choice_string = e.choices.data();
        e.d.l_info = &e.l;
        break;
      default:
        e.d.type = CHECK_BOX;
        e.d.c_info = &e.c;
        break;
      }
      attrs.push_back(&e.d);
      descs.push_back(std::move(desc));
    }
    attrs.push_back(nullptr);
    attr_array = attrs.data();

    Widget shell = XtAppCreateShell(App, "Bench", applicationShellWidgetClass, d, nullptr, 0);
    Widget panel = XtVaCreateManagedWidget("Panel", xmFormWidgetClass, shell, nullptr);
    populate_from_attrs(panel, attr_array, Items, POPULATE_FILTER_PANEL);
    int k = 0;
    for (auto *p = static_cast<panel_item_t *>(QnGetUserData(panel)); p != nullptr; p = p->next, k++)
      if (p->attr_desc->type == TEXT_FIELD)
        QnSetString(p->widget_id, ("(crash|hang) in module " + std::to_string(k)).c_str());
    XtRealizeWidget(shell);
    prime_filter(nullptr, nullptr, nullptr, panel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 &summary, &summary_num, &attr_array, &num_attr);

    // The file of 500 setups as the panel writes them.
    for (int n = 0; n < Setups; n++)
      if (save_filter_setup(App, ("setup" + std::to_string(n)).c_str(), n == 0) != 0)
        return;
    ok = true;
  }
  ~Rig()
  {
    if (!root.empty()) {
      std::string cmd = "rm -rf '" + root + "'";
      if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root.c_str());
    }
  }
};

Rig &rig()
{
  static Rig r;
  return r;
}

std::string read_all(const std::string &path)
{
  std::string out;
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    out.append(buf, n);
  fclose(fp);
  return out;
}

// The two sides in turns, each round timing one save and one durable
// rewrite, the side that goes first changing every round. Both sides' times
// come from the same stretch of time: a burst of the shared disk's
// write-back, which can make a flush take 100 times as long, weighs on both
// alike, which two runs one after the other cannot promise. The rounds are
// made once, by whichever benchmark runs first; the other reports its side.
constexpr int Rounds = 100;

struct Turns {
  std::vector<double> save, rewrite;
  std::string failed;
  int lines = 0;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point from)
{
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The baseline: the same bytes written to a new file, flushed, synced and
// renamed over another file beside it.
bool durable_rewrite(const std::string &bytes, const std::string &target)
{
  const std::string tmp = target + ".TMP";
  FILE *fp = fopen(tmp.c_str(), "w");
  bool ok = fp != nullptr && fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  ok = fp != nullptr && fflush(fp) == 0 && fsync(fileno(fp)) == 0 && ok;
  ok = fp != nullptr && fclose(fp) == 0 && ok;
  return ok && rename(tmp.c_str(), target.c_str()) == 0;
}

const Turns &turns()
{
  static Turns t;
  static bool made = false;
  if (made)
    return t;
  made = true;
  Rig &r = rig();
  if (!r.ok) {
    t.failed = "the panel or the file could not be made";
    return t;
  }
  // One save first, so that the file holds the bytes every later save
  // writes (setup 250's lines move to its end).
  if (save_filter_setup(App, "setup250", 0) != 0) {
    t.failed = "the save failed";
    return t;
  }
  const std::string bytes = read_all(r.file);
  const std::string target = r.root + "/home/plain";
  for (int round = 0; round < Rounds; round++) {
    for (const bool save_side : {round % 2 == 0, round % 2 != 0}) {
      const Clock::time_point from = Clock::now();
      if (save_side) {
        if (save_filter_setup(App, "setup250", 0) != 0) {
          t.failed = "the save failed";
          return t;
        }
        t.save.push_back(seconds_since(from));
      } else {
        if (!durable_rewrite(bytes, target)) {
          t.failed = "the rewrite failed";
          return t;
        }
        t.rewrite.push_back(seconds_since(from));
      }
    }
  }
  for (char c : read_all(r.file))
    t.lines += c == '\n';
  return t;
}

void report_side(benchmark::State &state, const std::vector<double> Turns::*side)
{
  const Turns &t = turns();
  qnbench::report_recorded_side(state, t.*side, t.failed);
  if (t.failed.empty())
    state.counters["lines"] = t.lines;
}

void BM_SaveSetup(benchmark::State &state)
{
  report_side(state, &Turns::save);
}
BENCHMARK(BM_SaveSetup)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DurableRewrite(benchmark::State &state)
{
  report_side(state, &Turns::rewrite);
}
BENCHMARK(BM_DurableRewrite)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("save a 40-item setup into a file of 500 setups / a durable rewrite of its bytes (aim <= 1.5)",
               "BM_SaveSetup/iterations:100/manual_time", "BM_DurableRewrite/iterations:100/manual_time");

QN_BENCH_MAIN()

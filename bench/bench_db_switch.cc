// The Issues program, in this process with its real agent, switching from a
// small database B back to a database A of 20,000 issues through the
// Database menu's choice: A shown again from the program's cache after 10
// of its issues were changed by another client meanwhile (only those are
// fetched), against the first visit of A (a new main window and the whole
// list read), in the same run and on the same display.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"
#include "issues_group_rig.h"
#include "server_bench_rig.h"

#include <X11/Intrinsic.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "agent_link.h"
#include "app_context.h"
#include "app_resources.h"
#include "database_switch.h"
#include "gui_client.h"
#include "issues_startup.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_view_record.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_list.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "summary_netform.h"

namespace {

const int Issues = 20000;
const int Changes = 10;
const int Rounds = 5;

// The Databases file's entries: A first.
const int Entry_a = 0;
const int Entry_b = 1;

struct SwitchRig {
  qnbench::ServerBenchRig a;
  std::unique_ptr<qnbench::ServerBenchRig> b;
  qnbench::BenchXvfb xvfb;
  int next_change = 1;
  bool ok = false;

  SwitchRig()
  {
    if (xvfb.name().empty()) {
      fprintf(stderr, "bench_db_switch: the display did not start\n");
      return;
    }
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    if (!make_issues(a, Issues, "A") || !a.start_lm() || !a.start_server() || !a.loaded()) {
      fprintf(stderr, "bench_db_switch: A's server did not start\n");
      return;
    }
    const std::string lm_port = std::to_string(a.lm_port);
    const std::string license = a.root + "/license";
    // B's ports are picked while A's are taken; its server joins A's login
    // manager (one installation).
    b = std::make_unique<qnbench::ServerBenchRig>();
    setenv("QUARN_LM_PORT", lm_port.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", license.c_str(), 1);
    if (!make_issues(*b, 10, "B") || !b->start_server() || !b->loaded()) {
      fprintf(stderr, "bench_db_switch: B's server did not start\n");
      return;
    }
    qnbench::write_text(license + "/Databases", "A\t" + a.universe + "\nB\t" + b->universe + "\n");

    // The program starts in B.
    setenv("QUARN_UNIVERSE_DIR", b->universe.c_str(), 1);
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    qn_install_remote_layer();
    qn_install_agent_monitor();
    static int argc = 1;
    static char *argv[] = {const_cast<char *>("Issues"), nullptr};
    Ctx = init_client(ISSUES, &argc, argv, Fallback_resources);
    start_client(Prog_name);
    for (int i = 0; i < 2000 && !(shown() && Summary_num == 10); i++) {
      settle();
      usleep(5000);
    }
    ok = shown() && Summary_num == 10 && Db_index == 2;
    if (!ok)
      fprintf(stderr, "bench_db_switch: the program did not show B\n");
  }

  ~SwitchRig()
  {
    // The agent, then the servers (the rigs).
    if (Child_pid > 0) {
      kill(Child_pid, SIGTERM);
      waitpid(Child_pid, nullptr, 0);
    }
  }

  static bool make_issues(qnbench::ServerBenchRig &rig, int count, const char *title)
  {
    const std::string g = rig.make_group("++ISSUES++");
    // The issue names read the group's tables from the rig's universe.
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    if (qn_dir_prep() != 0)
      return false;
    qnbench::write_text(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n"
                                                  "ONE_OF_MANY\tPriority\tLow,Medium,High\n");
    for (int n = 1; n <= count; n++) {
      std::string info = qnbench::generated_issue_info(n);
      info.replace(info.find("issue number"), 5, title);
      qnbench::write_text(g + "/Info/" + qnbench::generated_issue_name(n, "++ISSUES++"), info);
    }
    return true;
  }

  bool shown() const
  {
    XWindowAttributes wa;
    return Issues_main_w1 != nullptr && XtIsRealized(Issues_main_w1->w1) &&
           XGetWindowAttributes(display, XtWindow(Issues_main_w1->w1), &wa) && wa.map_state == IsViewable;
  }

  void settle() { qnbench::settle_toolkit(display, Ctx); }

  // The Database menu's choice of an entry, as a click on it, and the
  // window drawn.
  void choose(int entry)
  {
    XmToggleButtonCallbackStruct cb{};
    cb.reason = XmCR_VALUE_CHANGED;
    cb.set = True;
    db_callback(Issues_main_w1->w1, reinterpret_cast<XtPointer>(static_cast<long>(entry)), &cb);
    settle();
  }

  db_info_t *entry_of(const std::string &universe) const
  {
    for (db_info_t *e = Db_entry != nullptr ? Db_entry->next : nullptr; e != nullptr; e = e->next)
      if (e->universe != nullptr && universe == e->universe)
        return e;
    return nullptr;
  }

  // A's cache entry and its main window gone, as if A had never been shown
  // (the program is in B).
  void forget_a()
  {
    db_info_t *gone = entry_of(a.universe);
    if (gone == nullptr)
      return;
    for (db_info_t *e = Db_entry; e != nullptr; e = e->next)
      if (e->next == gone)
        e->next = gone->next;
    qn_free_summary_array(gone->attr, gone->issue);
    qn_free_attr_desc_array(gone->attr);
    if (gone->issues_main != nullptr) {
      XtDestroyWidget(gone->issues_main->w1);
      free(gone->issues_main);
    }
    free(gone->match_p1);
    free(gone->universe);
    free(gone);
    settle();
  }

  // The titles of the next issues of A changed by another client, a child
  // process with a connection of its own, while this program is in B.
  bool change_a(int round)
  {
    const int first = next_change;
    next_change += Changes * 97;
    fflush(nullptr);
    const pid_t kid = fork();
    if (kid == 0) {
      attr_desc_t **attr = nullptr;
      int num_attr = 0, num = 0;
      file_summary_t **items = nullptr;
      // The program's connection stays the program's: the child makes its
      // own.
      set_server_connected(0);
      if (!qnbench::join_group(a, "quarn", "++ISSUES++", &attr, &num_attr) ||
          qn_get_summary_array_since(attr, &items, &num, 0, 0) != 0)
        _exit(2);
      for (int i = 0; i < Changes; i++) {
        const int n = (first + i * 97) % Issues + 1;
        int at = qn_summary_index(items, qnbench::generated_issue_name(n, "++ISSUES++").c_str());
        if (at < 0)
          _exit(3);
        file_summary_t *one[2] = {items[at], nullptr};
        int result = -99;
        if (qn_mod_request(one, attr, num_attr, &result) != 0 || result != 0)
          _exit(4);
        free(items[at]->attr_val[0].text_string);
        items[at]->attr_val[0].text_string = strdup(changed_title(n, round).c_str());
        char reason_text[] = "MODIFY\tbench\t1.1\tNew";
        char *reason[] = {reason_text, nullptr};
        if (qn_mod_update(items[at], attr, num_attr, reason, nullptr) != 0 || qn_mod_complete() != 0)
          _exit(5);
      }
      _exit(0);
    }
    int st = 0;
    if (kid < 0 || waitpid(kid, &st, 0) != kid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
      return false;
    // What the program must show after the switch back.
    for (int i = 0; i < Changes; i++) {
      const int n = (first + i * 97) % Issues + 1;
      expected_[i] = {qnbench::generated_issue_name(n, "++ISSUES++"), changed_title(n, round)};
    }
    return true;
  }

  static std::string changed_title(int n, int round)
  {
    return "changed in round " + std::to_string(round) + " " + std::to_string(n);
  }

  // The program shows A whole, with the changes made meanwhile in its items
// and its rows.
  bool shows_a() const
  {
    if (!shown() || Summary_num != Issues || QnSizeOfList(Issues_main_w1->l_issues) != Issues ||
        current_universe() != a.universe)
      return false;
    // The items, and the rows the window shows of them.
    qn_list_widget *list = qn_list_record(Issues_main_w1->l_issues);
    if (list == nullptr)
      return false;
    for (const auto &[name, title] : expected_) {
      if (name.empty())
        continue;
      int at = qn_summary_index(Summary, name.c_str());
      if (at < 0 || title != Summary[at]->attr_val[0].text_string)
        return false;
      const list_info_t *r = list->info;
      while (r != nullptr && r->index != at)
        r = r->next;
      if (r == nullptr || r->str == nullptr || strstr(r->str, title.c_str()) == nullptr)
        return false;
    }
    return true;
  }

  static std::string current_universe() { return Universe_dir != nullptr ? Universe_dir : ""; }

  std::pair<std::string, std::string> expected_[Changes];
};

SwitchRig &switch_rig()
{
  static SwitchRig r;
  return r;
}

void BM_first_visit_of_a(benchmark::State &state)
{
  SwitchRig &r = switch_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, the display or the program did not start");
    return;
  }
  for (auto _ : state) {
    r.choose(Entry_a);
    state.PauseTiming();
    if (!r.shows_a()) {
      state.SkipWithError("the first visit did not show A");
      return;
    }
    r.choose(Entry_b);
    if (Summary_num != 10) {
      state.SkipWithError("the program did not go back to B");
      return;
    }
    r.forget_a();
    state.ResumeTiming();
  }
}

void BM_a_again_from_the_cache(benchmark::State &state)
{
  SwitchRig &r = switch_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, the display or the program did not start");
    return;
  }
  // A in the cache, the program in B.
  r.choose(Entry_a);
  issues_main_w1_objects *a_main = Issues_main_w1;
  r.choose(Entry_b);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!r.change_a(++round)) {
      state.SkipWithError("another client could not change A's issues");
      return;
    }
    state.ResumeTiming();
    r.choose(Entry_a);
    state.PauseTiming();
    if (!r.shows_a() || Issues_main_w1 != a_main) {
      state.SkipWithError("A did not show again from the cache with its changes");
      return;
    }
    r.choose(Entry_b);
    state.ResumeTiming();
  }
}

} // namespace

BENCHMARK(BM_first_visit_of_a)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_a_again_from_the_cache)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("database of 20,000 issues shown again from the cache after 10 changes / its first visit (aim <= 0.2)",
               "BM_a_again_from_the_cache/iterations:5/real_time", "BM_first_visit_of_a/iterations:5/real_time");

QN_BENCH_MAIN()

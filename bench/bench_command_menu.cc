// A Commands menu entry of the Issues program, in this process with its real
// agent: chosen with all 5,000 issues of the group selected, its command
// reading the list file and printing 1 MB, timed from the choice until the
// "Command Output" window holds the whole text; against the same command
// with the same list file run through `sh -c` and its output loaded into a
// bare text widget, in the same run and on the same display.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"
#include "issues_group_rig.h"
#include "owner_reaper.h"
#include "server_bench_rig.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent_link.h"
#include "app_context.h"
#include "app_resources.h"
#include "browse_window.h"
#include "command_menu.h"
#include "gui_client.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_view.h"
#include "main_view_record.h"
#include "win_toolbox.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_shell_quote.h"

namespace {

const int Issues = 5000;
const size_t Output_size = 1000000;
const int Rounds = 10;

// Every process the benchmark starts: the display, the servers with their
// daemons and the program's agent. Whole before the program starts, so that
// an exit() of the program's, even while the rig below is being set up,
// still stops each by its pid; every one carries this process's owner mark,
// so that its watcher stops them when this process dies in any other way
// (a signal, an abort).
struct Processes {
  struct Marked {
    Marked()
    {
      const std::string &mark = qntest::owner_mark();
      const size_t eq = mark.find('=');
      setenv(mark.substr(0, eq).c_str(), mark.substr(eq + 1).c_str(), 1);
    }
  } marked;
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;

  ~Processes()
  {
    if (Child_pid > 0) {
      kill(Child_pid, SIGTERM);
      waitpid(Child_pid, nullptr, 0);
      Child_pid = 0;
    }
  }
};

Processes &processes()
{
  static Processes p;
  return p;
}

struct CommandRig {
  qnbench::ServerBenchRig &rig = processes().rig;
  qnbench::BenchXvfb &xvfb = processes().xvfb;
  std::string command, list_file, out_file;
  Widget item = nullptr;
  Widget bare_text = nullptr;
  bool ok = false;

  CommandRig()
  {
    if (xvfb.name().empty()) {
      fprintf(stderr, "bench_command_menu: the display did not start\n");
      return;
    }
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    const std::string g = rig.make_group("++ISSUES++");
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    if (qn_dir_prep() != 0)
      return;
    qnbench::write_text(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n"
                                                  "ONE_OF_MANY\tPriority\tLow,Medium,High\n");
    std::string names;
    for (int n = 1; n <= Issues; n++) {
      const std::string name = qnbench::generated_issue_name(n, "++ISSUES++");
      qnbench::write_text(g + "/Info/" + name, qnbench::generated_issue_info(n));
      names += name + "\n";
    }
    // 1 MB of 80-character lines.
    std::string big;
    const std::string line = std::string(79, 'o') + "\n";
    while (big.size() + line.size() <= Output_size)
      big += line;
    big += std::string(Output_size - big.size(), 'e');
    const std::string big_file = rig.root + "/big.txt";
    qnbench::write_text(big_file, big);
    command = "wc -l < \"$QUARN_FILE_LIST\" > /dev/null; cat '" + big_file + "'";
    qnbench::write_text(g + "/Tables/Commands", "Big\t" + command + "\n");
    list_file = rig.root + "/list.txt";
    qnbench::write_text(list_file, names);
    out_file = rig.root + "/out.txt";
    if (!rig.start_lm() || !rig.start_server()) {
      fprintf(stderr, "bench_command_menu: the servers did not start\n");
      return;
    }
    if (!rig.loaded())
      return;

    setenv("DISPLAY", xvfb.name().c_str(), 1);
    qn_install_remote_layer();
    qn_install_agent_monitor();
    static int argc = 1;
    static char *argv[] = {const_cast<char *>("Issues"), nullptr};
    Ctx = init_client(ISSUES, &argc, argv, Fallback_resources);
    start_client(Prog_name);
    for (int i = 0; i < 4000 && !(shown() && Summary_num == Issues); i++) {
      settle();
      usleep(5000);
    }
    if (!shown() || Summary_num != Issues || Command_index != 1) {
      fprintf(stderr, "bench_command_menu: the program did not show the group and its command\n");
      return;
    }
    WidgetList kids = nullptr;
    const int n = QnGetKids(Issues_main_w1->cmd_pull_down, &kids);
    for (int i = 0; i < n && item == nullptr; i++)
      if (XtHasCallbacks(kids[i], XmNactivateCallback) == XtCallbackHasSome)
        item = kids[i];
    QnSelectAll(Issues_main_w1->l_issues);
    // The bare text: a shell of its own with a scrolled text of the browse
    // window's size, in a form of the browse window's name, so that it takes
    // the same resources (its font above all).
    Widget shell = XtAppCreateShell("bare", "Bare", applicationShellWidgetClass, display, nullptr, 0);
    Widget form = XtVaCreateManagedWidget("Commands", xmFormWidgetClass, shell, XmNmarginWidth, 0, XmNmarginHeight,
                                          0, nullptr);
    Arg args[] = {{const_cast<char *>(XmNeditMode), XmMULTI_LINE_EDIT},
                  {const_cast<char *>(XmNeditable), False},
                  {const_cast<char *>(XmNwordWrap), True},
                  {const_cast<char *>(XmNcolumns), 80},
                  {const_cast<char *>(XmNrows), 40}};
    bare_text = XmCreateScrolledText(form, const_cast<char *>("Text"), args, XtNumber(args));
    XtVaSetValues(XtParent(bare_text), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(bare_text);
    XtRealizeWidget(shell);
    settle();
    ok = item != nullptr && QnNumSelected(Issues_main_w1->l_issues) == Issues;
    if (!ok)
      fprintf(stderr, "bench_command_menu: no menu entry or not every issue selected\n");
  }

  bool shown() const
  {
    XWindowAttributes wa;
    return Issues_main_w1 != nullptr && XtIsRealized(Issues_main_w1->w1) &&
           XGetWindowAttributes(display, XtWindow(Issues_main_w1->w1), &wa) && wa.map_state == IsViewable;
  }

  void settle() { qnbench::settle_toolkit(display, Ctx); }

  // The newest browse window's text, when it holds the whole output.
  bool output_shown()
  {
    if (Browse_list == nullptr || !XtIsRealized(Browse_list->w))
      return false;
    return static_cast<size_t>(XmTextGetLastPosition(Browse_list->ip->tp_browse)) == Output_size;
  }
};

CommandRig &command_rig()
{
  static CommandRig r;
  return r;
}

void give_up(XtPointer late, XtIntervalId *)
{
  *static_cast<bool *>(late) = true;
}

void BM_commands_entry_on_5000_issues(benchmark::State &state)
{
  CommandRig &r = command_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, the display or the program did not start");
    return;
  }
  for (auto _ : state) {
    XtCallCallbacks(r.item, XmNactivateCallback, nullptr);
    // The program's own loop waits for the agent's answer: each event or
    // answer is handled as it comes, with no polling round trips and no
    // sleep between the answer and the look at the window; a guard timer
    // bounds the wait.
    bool late = false;
    XtIntervalId guard = XtAppAddTimeOut(Ctx, 60000, give_up, &late);
    while (!late && !r.output_shown())
      XtAppProcessEvent(Ctx, XtIMAll);
    if (!late)
      XtRemoveTimeOut(guard);
    r.settle();
    state.PauseTiming();
    if (!r.output_shown()) {
      state.SkipWithError("the output window did not show the whole text");
      return;
    }
    destroy_browse_panels();
    r.settle();
    state.ResumeTiming();
  }
}

void BM_sh_and_bare_text(benchmark::State &state)
{
  CommandRig &r = command_rig();
  if (!r.ok) {
    state.SkipWithError("the servers, the display or the program did not start");
    return;
  }
  setenv("QUARN_FILE_LIST", r.list_file.c_str(), 1);
  const std::string line = "sh -c " + shell_quote(r.command.c_str()) + " > " + shell_quote(r.out_file.c_str());
  for (auto _ : state) {
    if (system(line.c_str()) != 0) {
      state.SkipWithError("the command failed");
      return;
    }
    char *text = nullptr;
    if (qn_file_read(r.out_file.c_str(), &text, 0, QN_MODE_LOCAL) != 0 || text == nullptr) {
      state.SkipWithError("the output could not be read");
      return;
    }
    XmTextSetString(r.bare_text, text);
    free(text);
    r.settle();
  }
}

} // namespace

BENCHMARK(BM_sh_and_bare_text)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_commands_entry_on_5000_issues)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("Commands entry on 5,000 issues printing 1 MB / sh -c and a bare text (aim <= 1.5)",
               "BM_commands_entry_on_5000_issues/iterations:10/real_time", "BM_sh_and_bare_text/iterations:10/real_time");

QN_BENCH_MAIN()

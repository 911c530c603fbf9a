// Showing the File Attachments panel for an issue with 2,000 attachments
// (the manifest fetched from the real central server on loopback, the list
// built and one row added per attachment, drawn), against one GET_DB_FILE of
// the same manifest and the same 2,000 rows added to a bare Motif list.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"
#include "server_bench_rig.h"

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_context.h"
#include "app_resources.h"
#include "attach_panel.h"
#include "attach_store.h"
#include "client_server.h"
#include "issue_window.h"
#include "lists_and_choices.h"
#include "qn_connect.h"
#include "qn_db_files.h"
#include "qn_dirs.h"
#include "qn_server_conn.h"

namespace {

const char Group[] = "++ISSUES++";
const char Issue[] = "I..1-234";
constexpr int Attachments = 2000;

// The server with the process's library connection identified as the
// Issues program and its issues group current, the issue's manifest of
// 2,000 lines on the server host, the panel and a bare list on a display of
// the benchmark's own.
struct Rig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Widget bare = nullptr;
  std::string manifest_path;
  std::vector<std::string> rows;
  int sock = -1;
  bool ok = false;
  const char *why = "no display";

  Rig()
  {
    // The program's fallback resources, so the panel has the program's
    // size and font, as a user sees it.
    if (xvfb.name().empty())
      return;
    XtToolkitInitialize();
    ctx = XtCreateApplicationContext();
    XtAppSetFallbackResources(ctx, Fallback_resources);
    int argc = 1;
    char *argv[] = {const_cast<char *>("bench"), nullptr};
    d = XtOpenDisplay(ctx, xvfb.name().c_str(), "bench", "Bench", nullptr, 0, &argc, argv);
    if (d == nullptr)
      return;
    set_app_context(ctx);
    const std::string group = rig.make_group(Group);
    const std::string dir = group + "/Attachments/" + Issue;
    std::filesystem::create_directories(dir);
    manifest_path = std::string(Group) + "/Attachments/" + Issue + "/qnAttachManifest";
    {
      std::ofstream out(dir + "/qnAttachManifest");
      out << "# Updated [2026/01/02,03:04:05] by user [bench]\n#\n";
      for (int i = 0; i < Attachments; i++)
        out << "attachment-" << i << ".dat\tbench\t2026/01/02,03:04:05\t\n";
    }
    why = "the login manager did not start";
    if (!rig.start_lm())
      return;
    why = "the server did not start";
    if (!rig.start_server())
      return;
    why = "the server did not greet or identify the client";
    sock = rig.wait_greeting();
    if (sock >= 0)
      qn_no_delay(sock);
    request_t r{};
    r.nature = IDENTIFY;
    info_type_t k;
    int32_t n = 0;
    const std::string identity = "benchhost bench Issues " + std::to_string(getpid()) + " v5.4 0";
    if (sock < 0 || send_request(sock, r) != 0 || qn_send_string(sock, identity.c_str()) != 0 ||
        qn_recv_num(sock, &k, &n) != 0 || n <= 0)
      return;
    set_db_sock(sock, 0, n);
    why = "the universe or the group could not be made current";
    if (qn_dir_prep() != 0 || qn_set_group(Group) != 0)
      return;

    Widget shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    Widget f = XtVaCreateManagedWidget("f", xmFormWidgetClass, shell, XmNwidth, 650, XmNheight, 400, nullptr);
    file_attachment_ui_create(shell);
    why = "the panel did not list the attachments";
    show_once();
    // The bare list shows as many rows, as wide, as the panel's list, in
    // its font (the same name takes the same resources), so both sides draw
    // the same.
    Dimension width = 0, height = 0;
    XtVaGetValues(XtParent(FileAttachments_p1->listAttachFiles), XmNwidth, &width, XmNheight, &height, nullptr);
    // The list takes its size policy only when it is made: set later it
    // stays the default, unlike the panel's.
    Arg args[2];
    XtSetArg(args[0], XmNlistSizePolicy, XmCONSTANT);
    XtSetArg(args[1], XmNscrollBarDisplayPolicy, XmSTATIC);
    bare = XmCreateScrolledList(f, const_cast<char *>("FileAttachList"), args, 2);
    XtVaSetValues(XtParent(bare), XmNwidth, width, XmNheight, height, nullptr);
    XtManageChild(bare);
    XtRealizeWidget(shell);
    for (int row = 1; row <= QnSizeOfList(FileAttachments_p1->listAttachFiles); row++) {
      char *s = QnGetPanelListStr(FileAttachments_p1->listAttachFiles, row);
      rows.push_back(s);
      free(s);
    }
    ok = rows.size() == Attachments;
  }
  ~Rig()
  {
    freeFileAttachList(&gpFileAttachList);
    if (sock >= 0)
      close(sock);
  }

  // The issue window's button: the panel for the issue, shown and drawn.
  void show_once()
  {
    static char name[] = "I..1-234";
    issue_form_t form{};
    form.issue_name = name;
    form.status = ISSUE_BEING_REVIEWED;
    show_FileAttachments(&form, FileAttachments_p1);
    qnbench::settle_toolkit(d, ctx);
  }
};

Rig &rig()
{
  static Rig r;
  return r;
}

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 100;

// Either side starts from the same screen: the panel down and emptied, the
// bare list emptied (the panel would cover it, and its rows would not be
// drawn), every drawing done.
void take_down(Rig &r)
{
  resetIssueFileAttachPanel();
  XmListDeleteAllItems(r.bare);
  qnbench::settle_toolkit(r.d, r.ctx);
}

std::string panel_round(Rig &r, double *seconds)
{
  take_down(r);
  const Clock::time_point from = Clock::now();
  r.show_once();
  *seconds = std::chrono::duration<double>(Clock::now() - from).count();
  return QnSizeOfList(FileAttachments_p1->listAttachFiles) == Attachments ? "" : "the panel listed something else";
}

std::string bare_round(Rig &r, double *seconds)
{
  take_down(r);
  const Clock::time_point from = Clock::now();
  char *text = nullptr;
  if (qn_get_db_file(r.manifest_path.c_str(), &text) != 0 || text == nullptr)
    return "GET_DB_FILE failed";
  free(text);
  // The rows made as the program's lists make theirs (the default tag):
  // a conversion through the locale for each row is work the panel does
  // not do, and its cost swings with the machine.
  std::vector<XmString> items;
  items.reserve(r.rows.size());
  for (const std::string &row : r.rows)
    items.push_back(XmStringCreateLtoR(const_cast<char *>(row.c_str()), const_cast<char *>(XmFONTLIST_DEFAULT_TAG)));
  XmListAddItems(r.bare, items.data(), static_cast<int>(items.size()), 0);
  for (XmString s : items)
    XmStringFree(s);
  qnbench::settle_toolkit(r.d, r.ctx);
  *seconds = std::chrono::duration<double>(Clock::now() - from).count();
  return "";
}

// The two sides in turns, one of each every round, the side that goes first
// changing every round: a change of the machine's load weighs on both
// alike, which all of one side's runs before all of the other's cannot
// promise. The rounds are made once, by whichever benchmark runs first; the
// other reports its side.
using Turns = qnbench::ProgramClientTurns;

const Turns &turns()
{
  static Turns t;
  static bool made = false;
  if (made)
    return t;
  made = true;
  Rig &r = rig();
  if (!r.ok) {
    t.failed = r.why;
    return t;
  }
  t.make(Rounds, true, [&r](bool panel_side, int, double *seconds) {
    return panel_side ? panel_round(r, seconds) : bare_round(r, seconds);
  });
  return t;
}

void BM_ShowPanel(benchmark::State &state)
{
  const Turns &t = turns();
  qnbench::report_recorded_side(state, t.program, t.failed);
}
BENCHMARK(BM_ShowPanel)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FetchAndBareList(benchmark::State &state)
{
  const Turns &t = turns();
  qnbench::report_recorded_side(state, t.client, t.failed);
}
BENCHMARK(BM_FetchAndBareList)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("show the attachment panel for 2,000 attachments / GET_DB_FILE + XmListAddItems (aim <= 1.3)",
               "BM_ShowPanel/iterations:100/manual_time", "BM_FetchAndBareList/iterations:100/manual_time");

QN_BENCH_MAIN()

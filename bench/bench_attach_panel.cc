// Showing the File Attachments panel for an issue with 2,000 attachments
// (the manifest fetched from the real central server on loopback, the list
// built and one row added per attachment, drawn), against one GET_DB_FILE of
// the same manifest and the same 2,000 rows added to a bare Motif list.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_xvfb.h"
#include "server_bench_rig.h"

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <unistd.h>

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
#include "issue_form.h"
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

void BM_ShowPanel(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError(r.why);
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    resetIssueFileAttachPanel();
    qnbench::settle_toolkit(r.d, r.ctx);
    state.ResumeTiming();
    r.show_once();
  }
  if (QnSizeOfList(FileAttachments_p1->listAttachFiles) != Attachments)
    state.SkipWithError("the panel listed something else");
}
BENCHMARK(BM_ShowPanel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchAndBareList(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError(r.why);
    return;
  }
  // The panel taken down: it would cover the bare list, whose rows would
  // then not be drawn.
  resetIssueFileAttachPanel();
  for (auto _ : state) {
    state.PauseTiming();
    XmListDeleteAllItems(r.bare);
    qnbench::settle_toolkit(r.d, r.ctx);
    state.ResumeTiming();
    char *text = nullptr;
    if (qn_get_db_file(r.manifest_path.c_str(), &text) != 0 || text == nullptr) {
      state.SkipWithError("GET_DB_FILE failed");
      break;
    }
    free(text);
    // The rows made as the program's lists make theirs (the default tag):
    // a conversion through the locale for each row is work the panel does
    // not do, and its cost swings with the machine.
    std::vector<XmString> items;
    items.reserve(r.rows.size());
    for (const std::string &row : r.rows)
      items.push_back(
          XmStringCreateLtoR(const_cast<char *>(row.c_str()), const_cast<char *>(XmFONTLIST_DEFAULT_TAG)));
    XmListAddItems(r.bare, items.data(), static_cast<int>(items.size()), 0);
    for (XmString s : items)
      XmStringFree(s);
    qnbench::settle_toolkit(r.d, r.ctx);
  }
}
BENCHMARK(BM_FetchAndBareList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("show the attachment panel for 2,000 attachments / GET_DB_FILE + XmListAddItems (aim <= 1.3)",
               "BM_ShowPanel/real_time", "BM_FetchAndBareList/real_time");

QN_BENCH_MAIN()

// Viewing one stored 64 MiB attachment with its remembered viewer (the
// double click's path: the checks, the server's stat, the read-only copy
// fetched through the real central server on loopback, the View Attachment
// panel and the viewer started), from the call until the viewer has
// started, against a bare download of the same file on the same
// connection. The two are timed in turn, round by round.
#include "bench_files.h"
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"
#include "server_bench_rig.h"

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assoc_viewers.h"
#include "attach_panel.h"
#include "attach_store.h"
#include "attach_view.h"
#include "attach_viewer.h"
#include "busy_cursor.h"
#include "client_server.h"
#include "issue_window.h"
#include "lists_and_choices.h"
#include "qn_connect.h"
#include "qn_db_files.h"
#include "qn_dirs.h"
#include "qn_server_conn.h"

namespace {

const size_t File_size = 64u * 1048576u;
const char Group[] = "++ISSUES++";
const char Issue[] = "I..1-234";
// Rounds of each: enough that one slow disk flush on a shared machine does
// not decide the ratio, few enough for a smoke run.
const int Rounds = 8;

// The server with the process's library connection identified as the
// Issues program and its issues group current; the issue's one attachment
// on the server host; "pdf" remembered for a viewer that leaves a mark;
// the panels on a display of the benchmark's own.
struct Rig {
  qnbench::ServerBenchRig rig;
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  std::string attach_dir, local, mark;
  int sock = -1;
  bool ok = false;
  const char *why = "no display";

  Rig()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    const std::string group = rig.make_group(Group);
    attach_dir = group + "/Attachments/" + Issue;
    std::filesystem::create_directories(attach_dir);
    why = "the attachment could not be written";
    if (!qnbench::write_pattern_file(attach_dir + "/big.pdf", File_size))
      return;
    {
      std::ofstream out(attach_dir + "/qnAttachManifest");
      out << "# Updated [2026/01/02,03:04:05] by user [bench]\n#\nbig.pdf\tbench\t2026/01/02,03:04:05\t\n";
    }
    const std::string home = rig.root + "/home";
    local = rig.root + "/local";
    mark = rig.root + "/viewer-started";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(local);
    const std::string viewer = rig.root + "/viewer";
    {
      std::ofstream out(viewer);
      out << "#!/bin/sh\n: > '" << mark << "'\n";
    }
    chmod(viewer.c_str(), 0755);
    {
      std::ofstream out(home + "/.qnAssocViewers");
      out << "# remembered viewers\npdf\t" << viewer << "\n";
    }
    setenv("HOME", home.c_str(), 1);
    unsetenv("QUARN_USER");
    setenv("USER", "bench", 1);
    setenv("QUARN_LOCAL_TMP", local.c_str(), 1);
    why = "the login manager did not start";
    if (!rig.start_lm())
      return;
    why = "the server did not start";
    if (!rig.start_server())
      return;
    why = "the server did not greet or identify the client";
    if (!qnbench::connect_library_client(rig, "benchhost bench Issues " + std::to_string(getpid()) + " v5.4 0",
                                         &sock))
      return;
    why = "the universe or the group could not be made current";
    if (qn_dir_prep() != 0 || qn_set_group(Group) != 0)
      return;
    why = "the remembered viewer was not read";
    if (loadAssocViewerList() != 0 || gnNumViewers != 1)
      return;

    Widget shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    XtVaCreateManagedWidget("f", xmFormWidgetClass, shell, XmNwidth, 200, XmNheight, 100, nullptr);
    XtRealizeWidget(shell);
    file_attachment_ui_create(shell);
    FileAttachViewer_ui_create(shell);
    static char name[] = "I..1-234";
    issue_form_t form{};
    form.issue_name = name;
    form.status = ISSUE_BEING_REVIEWED;
    show_FileAttachments(&form, FileAttachments_p1);
    qnbench::settle_toolkit(d, ctx);
    why = "the panel did not list the attachment";
    ok = QnSizeOfList(FileAttachments_p1->listAttachFiles) == 1;
  }
  ~Rig()
  {
    freeFileAttachList(&gpFileAttachList);
    if (sock >= 0)
      close(sock);
  }

  // The copies and the mark of the round before.
  void clear_local()
  {
    for (const auto &e : std::filesystem::directory_iterator(local))
      std::filesystem::remove(e.path());
    unlink(mark.c_str());
  }

  // The viewer runs in the background: its mark, polled with a bound.
  bool wait_mark()
  {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(mark.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      poll(nullptr, 0, 1);
    }
    return true;
  }
};

Rig &view_rig()
{
  static Rig r;
  return r;
}

using Clock = std::chrono::steady_clock;

// The bare downloads' times, taken between the views: on a shared machine
// the disk's pace drifts, and rounds taken in turn meet the same pace.
std::vector<double> &bare_times()
{
  static std::vector<double> t;
  return t;
}

void BM_ViewAttachment(benchmark::State &state)
{
  Rig &r = view_rig();
  if (!r.ok) {
    state.SkipWithError(r.why);
    return;
  }
  bare_times().clear();
  const std::string remote = r.attach_dir + "/big.pdf";
  const std::string bare = r.local + "/bare.pdf";
  for (auto _ : state) {
    r.clear_local();
    Clock::time_point t0 = Clock::now();
    if (qnDownloadDbFile(bare.c_str(), remote.c_str(), 1) != 0 || qnbench::file_size(bare) != static_cast<off_t>(File_size)) {
      state.SkipWithError("the bare download failed");
      break;
    }
    bare_times().push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    r.clear_local();

    t0 = Clock::now();
    doViewIssueFileAttachment(1, 1);
    if (!r.wait_mark()) {
      state.SkipWithError("the viewer did not start");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    qnbench::settle_toolkit(r.d, r.ctx);
    if (FileAttachments_p1 == nullptr || is_busy(FileAttachments_p1->p1) != 0) {
      state.SkipWithError("the panel stayed busy");
      break;
    }
  }
  r.clear_local();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_ViewAttachment)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseManualTime();

// The bare downloads made in turn with the views above.
void BM_BareDownloadDbFile(benchmark::State &state)
{
  qnbench::replay_recorded_times(state, bare_times(), static_cast<int64_t>(File_size),
                                 "no bare download was measured (run it with BM_ViewAttachment)");
}
BENCHMARK(BM_BareDownloadDbFile)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

QN_BENCH_RATIO("view one 64 MiB attachment until its viewer starts / bare download of it (aim <= 1.1)",
               "BM_ViewAttachment/iterations:8/manual_time", "BM_BareDownloadDbFile/iterations:8/manual_time");

QN_BENCH_MAIN()

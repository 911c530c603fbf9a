// New issues through the real Issues program: 20 rounds of New Issue, a
// title typed and a click on Ok (by XTest, under mwm), each timed from the
// click to the group's "E" notice at a client that watches the group.
// Against the same requests made by this process itself in the same run:
// INTRODUCTION_REQUEST, KID_PUTENV, action 13 through its own issues_kid
// with a daemon lent by the server, REL_VCS_DAEMON and
// INTRODUCTION_COMPLETE, timed to the same notice, then the two panes by
// PUT_DB_FILE and action 32. Real login manager, central server, server_kid
// and version-control daemons on CSSC; the tests' rigs start them.
#include "agent_bench_rig.h"
#include "bench_ratio.h"
#include "bench_turns.h"
#include "timed_click.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "activity_reasons.h"
#include "command_log.h"
#include "gui_harness.h"
#include "issue_snapshot.h"
#include "issues_globals.h"
#include "item_env.h"
#include "qn_attr_desc.h"
#include "qn_daemon.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "server_rig.h"
#include "sock_transfer.h"
#include "text_panes.h"

namespace {

using Clock = std::chrono::steady_clock;
using qntest::ProbeDump;
using qntest::ProbeWidget;

const int Rounds = 20;
const char Group[] = "++ISSUES++";
const char Attributes[] = "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Fixed\nONE_OF_MANY\tPriority\tLow,High\n";

std::string issue_name(int n)
{
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, n, Group);
  return name;
}

bool shown(const ProbeDump &d, const std::string &title)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title && w.has("icon"))
      return w.viewable();
  return false;
}

const ProbeWidget *in_window(const ProbeDump &d, const std::string &title, const std::string &name)
{
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1)
      in = w.get("title") == title && w.has("icon");
    else if (in && w.name() == name)
      return &w;
  }
  return nullptr;
}

struct Rig {
  qntest::ServerRig rig;
  std::unique_ptr<qntest::GuiDisplay> x;
  std::unique_ptr<qntest::TempDir> home;
  std::unique_ptr<qntest::GuiApp> app;
  std::unique_ptr<qnbench::BenchAgent> agent;
  // The test client's issues count down from 5000, the program's up from
  // the group's highest: with the two in turns they never ask for the same
  // name.
  int baseline_number = 5001;
  bool ok = false;

  Rig()
  {
    rig.u.use_here(rig.universe);
    if (qn_dir_prep() != 0)
      return;
    const std::string g = rig.group(Group);
    qntest::write_file(g + "/Tables/Attributes", Attributes);
    rig.env.set("QUARN_VCSD_STARTUP", "2");
    if (!rig.start_lm() || !rig.start_server())
      return;
    if (qn_set_group(Group) != 0 || !qntest::join_server(rig).empty())
      return;
    char **groups = nullptr;
    int count = 0, index = -1;
    if (qn_read_groups(&groups, &count) != 0)
      return;
    for (int i = 0; i < count; i++)
      if (std::string(groups[i]) == Group)
        index = i;
    qn_free_string_array(groups);
    if (index < 0 || qn_subscribe(index) != 0 || qn_get_attr_desc_array(&Attr, &Attr_num) != 0)
      return;
    Num_possible_states = 3;
    create_log_file();
    agent = std::make_unique<qnbench::BenchAgent>(qnbench::BenchAgent::AS_KID_SOCKET);
    if (agent->sock < 0)
      return;

    x = std::make_unique<qntest::GuiDisplay>(qntest::GuiDisplay::WithWm, "1280x1024x24");
    if (!x->ok())
      return;
    home = std::make_unique<qntest::TempDir>("qnhome");
    qntest::Env e = rig.env;
    e.set("HOME", home->path());
    e.set("QUARN_ALT_CLIENT_IP_ADDR", "127.0.0.1");
    e.set("QUARN_USER", e.get("USER"));
    app = std::make_unique<qntest::GuiApp>(
        *x, std::vector<std::string>{qntest::bin("Issues"), "-universe", rig.universe}, e, home->path());
    ok = app->start() && app->wait_for([](const ProbeDump &p) {
      const ProbeWidget *form = p.named("MainWindow");
      return form != nullptr && form->viewable() && p.all_named("Label136").size() == 2;
    }, nullptr, 60000);
  }

  // The notices that came so far, read and dropped.
  void drain()
  {
    pollfd p{server_kid_socket(), POLLIN, 0};
    char byte;
    while (poll(&p, 1, 0) == 1 && read(server_kid_socket(), &byte, 1) == 1) {
    }
  }

  // Waits for the group's "E" notice; false after 60 s without it.
  bool wait_e()
  {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      pollfd p{server_kid_socket(), POLLIN, 0};
      if (poll(&p, 1, 1000) == 1) {
        char byte = 0;
        if (read(server_kid_socket(), &byte, 1) != 1)
          return false;
        if (byte == 'E')
          return true;
      }
    }
    return false;
  }

  bool gui_wait(const std::function<bool(const ProbeDump &)> &until, ProbeDump *d = nullptr)
  {
    return app->wait_for(until, d, 60000);
  }

  bool gui_wait_ms(const std::function<bool(const ProbeDump &)> &until, ProbeDump *d, int ms)
  {
    return app->wait_for(until, d, ms);
  }

  // New Issue from the File menu; a click the program missed (as a busy
  // display may make it) is made again, three times at the most.
  bool open_new_issue(ProbeDump *d)
  {
    for (int attempt = 0; attempt < 3; attempt++) {
      if (!app->dump(d) || d->named("File") == nullptr)
        return false;
      x->click(d->all_named("Label136")[0]->center());
      x->click(d->named("File")->center());
      if (!gui_wait_ms([](const ProbeDump &p) {
            const ProbeWidget *entry = p.at({"FilePulldown", "New Issue..."});
            return entry != nullptr && entry->viewable();
          }, d, 10000)) {
        x->key("Escape");
        continue;
      }
      x->click(d->at({"FilePulldown", "New Issue..."})->center());
      if (gui_wait_ms([](const ProbeDump &p) { return shown(p, "New Issue..."); }, d, 10000))
        return true;
      x->key("Escape");
    }
    return false;
  }

  // A new issue window, its title typed: ready for the click on Ok, whose
  // place is returned (-1,-1 when the window did not come).
  qntest::Point compose(int round)
  {
    ProbeDump d;
    if (!open_new_issue(&d))
      return {-1, -1};
    const ProbeWidget *title = in_window(d, "New Issue...", "Title");
    if (title == nullptr)
      return {-1, -1};
    x->click(title->center());
    const std::string text = "round " + std::to_string(round);
    x->type(text);
    if (!gui_wait([&](const ProbeDump &p) {
          const ProbeWidget *t = in_window(p, "New Issue...", "Title");
          return t != nullptr && t->get("value") == text;
        }, &d))
      return {-1, -1};
    const ProbeWidget *okb = in_window(d, "New Issue...", "Ok");
    return okb != nullptr ? okb->center() : qntest::Point{-1, -1};
  }

  // One request of action 13 or 32 to this process's agent; the answer's
  // flag (0 for an action without one), -1 when the exchange failed.
  int ask_agent(int action, const std::string &name, int port, const char *ip)
  {
    qn_request_t q;
    memset(&q, 0, sizeof q);
    q.action = action;
    q.response = action == 13 ? 1 : 0;
    q.operation = 0;
    q.vcsd_port = port;
    snprintf(q.vcsd_ip, sizeof q.vcsd_ip, "%s", ip != nullptr ? ip : "");
    snprintf(q.group, sizeof q.group, "%s", Group);
    snprintf(q.filename, sizeof q.filename, "%s", name.c_str());
    const char *tmp = getenv("QUARN_TMP");
    snprintf(q.dir_name, sizeof q.dir_name, "%s", tmp != nullptr ? tmp : "");
    if (send_request(agent->sock, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}) != 0 ||
        send_qn_request(agent->sock, &q) != 0)
      return -1;
    info_type_t k;
    int32_t ack = 0;
    if (qn_recv_num(agent->sock, &k, &ack) != 0 || ack != 1)
      return -1;
    if (!q.response)
      return 0;
    qn_response_t a;
    if (recv_qn_response(agent->sock, &a) != 0)
      return -1;
    unlink(a.log_file_name);
    return a.flag;
  }

  // The same road for issue n from this process: false when a step failed.
  // *to_e is the time from the first request to the group's notice.
  bool introduce_here(int n, double *to_e)
  {
    file_summary_t *item = nullptr;
    make_new_item(&item, Attr, Attr_num);
    const std::string name = issue_name(n);
    free(item->filename);
    item->filename = qn_strdup(name.c_str());
    free(item->sortname);
    item->sortname = sortname(name.c_str());
    free(item->attr_val[0].text_string);
    item->attr_val[0].text_string = qn_strdup(("round " + std::to_string(n)).c_str());
    char approval[QN_APPROVAL_SIZE];
    make_approval_string(approval, getenv("USER") != nullptr ? getenv("USER") : "", APPROVAL_CLIENT);
    item->num_states = 1;
    free(item->blessed_version[0]);
    item->blessed_version[0] = qn_strdup(approval);
    free(item->latest_version);
    item->latest_version = qn_strdup("1.1");
    set_ft_index(item, Attr);
    file_summary_t *one[2] = {item, nullptr};
    char empty[] = "";
    char *panes[2] = {empty, empty};
    char **reasons = nullptr;
    char *no_issues[] = {nullptr};
    drain();

    const auto start = Clock::now();
    int result = -9, recorded = 0, port = 0;
    char *ip = nullptr;
    std::string why;
    bool ok = qn_intro_request(one, Attr, Attr_num, &result) == 0 && result == QN_INTRO_ACCEPTED &&
              write_issue_snapshot(issue_snapshot_path(name.c_str()), item, panes, &why) == 0;
    if (ok) {
      item_to_env(kid_sock(), item, Attr);
      ok = qn_request_vcs_daemon(&port, &ip) == 0 && port > 0 && ask_agent(13, name, port, ip) == 0 &&
           qn_release_vcs_daemon() == 0;
    }
    free(ip);
    if (ok) {
      make_reasons(13, "New", "1.1", "---", &reasons);
      item->time_checked_in = -1;
      ok = qn_intro_complete(one, Attr, Attr_num, reasons, no_issues, &recorded) == 0 && recorded == 1 && wait_e();
    }
    *to_e = std::chrono::duration<double>(Clock::now() - start).count();
    if (ok)
      ok = write_latest_text(name.c_str(), "", 0) == 0 && write_latest_text(name.c_str(), "", 1) == 0 &&
           ask_agent(32, name, 0, nullptr) == 0;
    clear_env(kid_sock());
    qn_free_string_array(reasons);
    qn_free_summary_item(Attr, item);
    return ok;
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

// One new issue through the program: untimed, the window opened and its
// title typed; timed, from the click on Ok (its release) to the group's
// notice; then the window's close awaited. "" or what failed.
std::string program_round(Rig &r, int round, double *seconds)
{
  const qntest::Point ok_button = r.compose(round);
  if (ok_button.x < 0)
    return "no new issue window to submit";
  r.drain();
  const auto start = qnbench::click_timed_from_release(*r.x, ok_button);
  if (!r.wait_e())
    return "the group heard of no new issue";
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!r.gui_wait([](const ProbeDump &p) { return !shown(p, "New Issue..."); }))
    return "the window did not close";
  return "";
}

// The two sides in turns: each round one new issue through the program and
// one by the test client.
using Turns = qnbench::ProgramClientTurns;

const Turns &turns()
{
  static Turns t;
  static bool made = false;
  if (made)
    return t;
  made = true;
  Rig &r = bench_rig();
  if (!r.ok) {
    t.failed = "the servers, the agent or the program did not start";
    return t;
  }
  t.make(Rounds, true, [&](bool program_side, int round, double *seconds) -> std::string {
    if (program_side)
      return program_round(r, round, seconds);
    return r.introduce_here(--r.baseline_number, seconds) ? "" : "the client's introduction failed";
  });
  return t;
}

void report_side(benchmark::State &state, const std::vector<double> Turns::*side)
{
  const Turns &t = turns();
  qnbench::report_recorded_side(state, t.*side, t.failed);
}

void BM_submissions_through_issues(benchmark::State &state)
{
  report_side(state, &Turns::program);
}
BENCHMARK(BM_submissions_through_issues)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_same_requests_from_a_client(benchmark::State &state)
{
  report_side(state, &Turns::client);
}
BENCHMARK(BM_same_requests_from_a_client)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("20 new issues through Issues (Ok to the group's notice) / the same requests from a client (aim <= 1.3)",
               "BM_submissions_through_issues/iterations:20/manual_time",
               "BM_same_requests_from_a_client/iterations:20/manual_time");

} // namespace

QN_BENCH_MAIN();

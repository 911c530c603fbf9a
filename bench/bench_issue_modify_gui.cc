// Modifications of an issue through the real Issues program: 20 rounds of
// Modify, one character typed into the first pane and a click on Ok (by
// XTest, under mwm), each timed from the click to the group's "E" notice at
// a client that watches the group. Against the same requests made by this
// process itself in the same run: MOD_REQUEST, KID_PUTENV, action 25
// through its own issues_kid with a daemon lent by the server,
// REL_VCS_DAEMON, MOD_UPDATE, the two panes by PUT_DB_FILE, action 32 and
// MOD_COMPLETE, timed to the same notice. Real login manager, central
// server, server_kid and version-control daemons on CSSC.
#include "agent_bench_rig.h"
#include "bench_library_client.h"
#include "issues_group_rig.h"
#include "bench_ratio.h"
#include "bench_turns.h"
#include "server_bench_rig.h"
#include "timed_click.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>

#include "activity_reasons.h"
#include "command_log.h"
#include "gui_harness.h"
#include "issue_sections.h"
#include "issue_snapshot.h"
#include "item_env.h"
#include "qn_connect.h"
#include "qn_daemon.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "qn_sum_types.h"
#include "qn_test_support.h"
#include "qn_tmpdir.h"
#include "sock_transfer.h"
#include "summary_netform.h"
#include "text_panes.h"
#include "vcsd_borrow.h"

namespace {

using Clock = std::chrono::steady_clock;
using qntest::ProbeDump;
using qntest::ProbeWidget;

const int Rounds = 20;
const char Group[] = "++ISSUES++";
// Issue windows stand right of the main window.
const int Beside = 680;

std::string issue_name(int n)
{
  return qnbench::generated_issue_name(n, Group);
}

std::string pane_text()
{
  std::string pane;
  for (int i = 0; i < 12; i++)
    pane += "The widget fails on line " + std::to_string(i) + " when its input is empty.\n";
  return pane;
}

// The widgets of one top-level window of a dump: its shell and what lies
// below it, up to the next shell.
std::vector<const ProbeWidget *> window_of(const ProbeDump &d, const std::string &title)
{
  std::vector<const ProbeWidget *> found;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1) {
      if (!found.empty())
        break;
      in = w.get("title") == title && w.has("icon");
    }
    if (in)
      found.push_back(&w);
  }
  return found;
}

const ProbeWidget *in_window(const std::vector<const ProbeWidget *> &w, const std::string &name)
{
  for (const ProbeWidget *p : w)
    if (p->name() == name)
      return p;
  return nullptr;
}

bool shown(const ProbeDump &d, const std::string &title)
{
  std::vector<const ProbeWidget *> w = window_of(d, title);
  return !w.empty() && w[0]->viewable();
}

struct Rig {
  // The servers, the display and the program share one network: the
  // display moves this process into its own, so it moves first.
  struct OwnNetwork {
    OwnNetwork() { qntest::enter_private_network(); }
  } own_network;
  qnbench::ServerBenchRig servers;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  // The watching client's connections.
  int watch = -1, watch_kid = -1;
  std::string why = "not started";

  Rig()
  {
    const std::string g = servers.make_group(Group);
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", servers.home + "/bin/qn_sccs");
    qnbench::write_text(servers.home + "/scripts/qn_vcs",
                        "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n", 0755);
    setenv("QUARN_VCSD_STARTUP", "3", 1);
    if (qn_dir_prep() != 0) {
      why = "the universe's directories could not be prepared";
      return;
    }
    qnbench::write_text(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n"
                                                  "ONE_OF_MANY\tPriority\tLow,Medium,High\n");
    for (int n = 1; n <= 2; n++) {
      qnbench::write_text(g + "/Info/" + issue_name(n), qnbench::generated_issue_info(n));
      qnbench::write_text(g + "/Latest/" + issue_name(n) + ".1", pane_text());
      qnbench::write_text(g + "/Latest/" + issue_name(n) + ".2", "");
    }
    if (!servers.start_lm() || !servers.start_server()) {
      why = "the login manager or the central server did not start";
      return;
    }
    if (!open_watcher()) {
      why = "the watching client could not join the group";
      return;
    }
    if (qn_set_group(Group) != 0 || !qnbench::join_group(servers, "Issues", Group, &attr, &num_attr)) {
      why = "the group could not be joined";
      return;
    }
    create_log_file();
    if (!seed()) {
      why = "the issues could not be put in the version store";
      return;
    }
    why.clear();
  }

  // The watcher: both connections identified, the group subscribed; then
  // the process's library connection is free again for the test client.
  bool open_watcher()
  {
    const std::string status = qnbench::read_all_text(servers.universe + "/Server_status");
    const size_t at = status.find("QUARN_KID_NUMBER:\t");
    struct stat st;
    if (at == std::string::npos || stat((servers.universe + "/Server_status").c_str(), &st) != 0)
      return false;
    const int kid_port = atoi(status.c_str() + at + strlen("QUARN_KID_NUMBER:\t"));
    // The server greets only once its groups are loaded.
    if (!servers.loaded())
      return false;
    if (connect_server("127.0.0.1", servers.port, kid_port, static_cast<int>(st.st_ino)) != 0)
      return false;
    char *err = nullptr;
    const int r = qn_identify("Issues", &err);
    free(err);
    char **groups = nullptr;
    int count = 0, index = -1;
    if (r != 0 || qn_read_groups(&groups, &count) != 0)
      return false;
    for (int i = 0; i < count; i++)
      if (strcmp(groups[i], Group) == 0)
        index = i;
    qn_free_string_array(groups);
    if (index < 0 || qn_subscribe(index) != 0)
      return false;
    watch = server_socket();
    watch_kid = server_kid_socket();
    set_server_sockets(0, 0);
    set_server_connected(0);
    return watch_kid > 0;
  }

  // Both issues at 1.1 in the version store, as the server's files say.
  bool seed()
  {
    const int sock = vcs_daemon_connect();
    if (sock <= 0)
      return false;
    const std::string src = servers.root + "/seed";
    bool ok = true;
    for (int n = 1; n <= 2 && ok; n++) {
      qnbench::write_text(src + "/" + issue_name(n), qnbench::generated_issue_info(n) + "\n" + QN_PROBLEM_SEPARATOR +
                                                         "\n" + pane_text() + QN_SOLUTION_SEPARATOR + "\n");
      ok = perform_intro(sock, 0, issue_name(n).c_str(), "", src.c_str(), 0, 0, "") == 0;
    }
    vcs_daemon_disconnect(sock);
    unlink(log_filename());
    return ok;
  }

  // Whether the server's record of issue n names version 1.<minor>.
  bool stored(int n, int minor)
  {
    const std::string info =
        qnbench::read_all_text(servers.universe + "/DOMAIN_01/" + Group + "/Info/" + issue_name(n));
    return info.find("LATEST_VERSION\t1." + std::to_string(minor) + "\n") != std::string::npos;
  }

  // Drops the notices that came so far.
  void drain()
  {
    char buf[256];
    pollfd p{watch_kid, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && recv(watch_kid, buf, sizeof buf, 0) > 0) {
    }
  }

  // Waits for the group's change notice; false after 60 s without one.
  bool wait_change()
  {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      pollfd p{watch_kid, POLLIN, 0};
      if (poll(&p, 1, 1000) != 1)
        continue;
      unsigned char b = 0;
      if (recv(watch_kid, &b, 1, 0) != 1)
        return false;
      if (b == 'E')
        return true;
    }
    return false;
  }
};

// The rounds' times: their median and longest shown beside the mean, as
// a rare stall of the loaded machine moves the mean alone.
struct RoundTimes {
  std::vector<double> ms;
  void add(Clock::duration d) { ms.push_back(std::chrono::duration<double, std::milli>(d).count()); }
  void report(benchmark::State &state)
  {
    if (ms.empty())
      return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

// This process as the program: the requests of one modification, in the
// program's order, with its own agent.
struct TestClient {
  Rig &rig;
  // The process's agent, as a program's is: the daemon's release reaches it too.
  qnbench::BenchAgent agent{qnbench::BenchAgent::AS_KID_SOCKET};
  file_summary_t **items = nullptr;
  file_summary_t *item = nullptr;
  int num_items = 0;
  bool ok = false;

  explicit TestClient(Rig &r) : rig(r)
  {
    if (agent.sock < 0 || qn_get_summary_array_since(rig.attr, &items, &num_items, 0, 0) != 0)
      return;
    const int at = qn_summary_index(items, issue_name(2).c_str());
    item = at >= 0 ? items[at] : nullptr;
    ok = item != nullptr;
  }
  ~TestClient()
  {
    if (items != nullptr)
      qn_free_summary_array(rig.attr, items);
  }

  // One record to the agent and its acknowledgement; with an answer wanted,
  // the answer's flag (-1 when an exchange failed).
  int ask(int action, int vcsd_port, const char *vcsd_ip)
  {
    qn_request_t q;
    memset(&q, 0, sizeof q);
    q.action = action;
    q.response = action == 25 ? 1 : 0;
    q.operation = 1;
    q.vcsd_port = vcsd_port;
    snprintf(q.vcsd_ip, sizeof q.vcsd_ip, "%s", vcsd_ip != nullptr ? vcsd_ip : "");
    snprintf(q.group, sizeof q.group, "%s", Group);
    snprintf(q.filename, sizeof q.filename, "%s", item->filename);
    info_type_t k;
    int32_t ack = 0;
    if (send_request(agent.sock, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}) != 0 ||
        send_qn_request(agent.sock, &q) != 0 || qn_recv_num(agent.sock, &k, &ack) != 0)
      return -1;
    if (!q.response)
      return 0;
    qn_response_t a;
    if (recv_qn_response(agent.sock, &a) != 0)
      return -1;
    unlink(a.log_file_name);
    answer_rid = a.sccs_rid;
    return a.flag;
  }
  std::string answer_rid;

  // One modification with a pane of the round's text; "" or what failed.
  std::string modify(int round)
  {
    file_summary_t *one[2] = {item, nullptr};
    int result = -1;
    if (qn_mod_request(one, rig.attr, rig.num_attr, &result) != 0 || result != 0)
      return "MOD_REQUEST was refused";
    char *panes[2] = {strdup((pane_text() + "round " + std::to_string(round) + "\n").c_str()), strdup("")};
    free(item->latest_version);
    item->latest_version = strdup("TBD");
    item->last_modified_sec = time(nullptr);
    std::string why;
    std::string failed;
    if (write_issue_snapshot(issue_snapshot_path(item->filename), item, panes, &why) != 0)
      failed = "the snapshot: " + why;
    if (failed.empty()) {
      item_to_env(agent.sock, item, rig.attr);
      int port = 0;
      char *ip = nullptr;
      if (qn_request_vcs_daemon(&port, &ip) != 0 || port <= 0)
        failed = "no daemon was lent";
      else if (ask(25, port, ip) != 0)
        failed = "the agent's modification failed";
      free(ip);
    }
    if (failed.empty() && qn_release_vcs_daemon() != 0)
      failed = "REL_VCS_DAEMON failed";
    if (failed.empty()) {
      free(item->latest_version);
      item->latest_version = strdup(answer_rid.c_str());
      item->time_checked_in = -1;
      char **reasons = nullptr;
      make_reasons(27, "New", item->latest_version, "===", &reasons);
      char *no_issues[] = {nullptr};
      if (qn_mod_update(item, rig.attr, rig.num_attr, reasons, no_issues) != 0)
        failed = "MOD_UPDATE was refused";
      qn_free_string_array(reasons);
    }
    for (int n = 0; n < 2 && failed.empty(); n++)
      if (write_latest_text(item->filename, panes[n], n) != 0)
        failed = "PUT_DB_FILE failed";
    if (failed.empty() && ask(32, 0, nullptr) != 0)
      failed = "the after-script request failed";
    free(panes[0]);
    free(panes[1]);
    if (qn_mod_complete() != 0 && failed.empty())
      failed = "MOD_COMPLETE failed";
    return failed;
  }
};

// Whether the agent has removed a modification's snapshot. The agent takes
// a request's record and acknowledges it before it carries it out, so the
// after-step of one modification may still be waiting in its queue when
// the next modification of the issue writes a snapshot of the same name;
// that step would then remove the new one. Each side waits, untimed, for
// its previous snapshot to go.
bool snapshot_gone(const std::string &path)
{
  return qntest::wait_until([&] { return access(path.c_str(), F_OK) != 0 && errno == ENOENT; }, 60000, 2);
}

// One modification by the test client, timed from its first request to
// the group's notice; "" or what failed.
std::string client_round(Rig &r, TestClient &client, int round, double *seconds)
{
  if (!snapshot_gone(issue_snapshot_path(client.item->filename)))
    return "the agent did not remove the previous modification's snapshot";
  r.drain();
  const Clock::time_point from = Clock::now();
  const std::string failed = client.modify(round);
  if (!failed.empty())
    return failed;
  if (!r.wait_change())
    return "the group's change notice did not come";
  *seconds = std::chrono::duration<double>(Clock::now() - from).count();
  return "";
}

// The real program on a display of its own under mwm.
struct Program {
  Rig &rig;
  qntest::GuiDisplay x{qntest::GuiDisplay::WithWm, "1280x1024x24"};
  qntest::TempDir home{"qnbenchhome"};
  std::unique_ptr<qntest::GuiApp> app;
  std::string why;

  explicit Program(Rig &r) : rig(r)
  {
    if (!x.ok()) {
      why = "the display did not start: " + x.error();
      return;
    }
    qntest::Env env = qntest::Env::inherit();
    env.set("HOME", home.path());
    env.set("QUARN_ALT_CLIENT_IP_ADDR", "127.0.0.1");
    app = std::make_unique<qntest::GuiApp>(
        x, std::vector<std::string>{qnbench::programs_dir() + "/Issues", "-universe", rig.servers.universe}, env,
        home.path());
    if (!app->start()) {
      why = "the program did not start";
      return;
    }
    if (!wait([](const ProbeDump &p) {
          const ProbeWidget *l = p.at({"MainList", "XmList"});
          return p.named("MainWindow") != nullptr && p.named("MainWindow")->viewable() && l != nullptr &&
                 l->list("items").size() == 2;
        }, 60000))
      why = "the main window did not come up: " + app->err();
  }
  ~Program()
  {
    if (app != nullptr)
      app->stop();
  }

  bool wait(const std::function<bool(const ProbeDump &)> &until, int timeout_ms = 30000)
  {
    return app->wait_for(until, &last, timeout_ms);
  }
  ProbeDump last;

  // A click on a widget of the window, the window focused first by a click
  // on its bare corner.
  bool press(const std::string &title, const std::string &name)
  {
    if (!app->dump(&last))
      return false;
    std::vector<const ProbeWidget *> w = window_of(last, title);
    const ProbeWidget *target = in_window(w, name);
    if (target == nullptr || w.size() < 2)
      return false;
    x.click(qntest::Point{static_cast<int>(w[1]->num("x")) + 2, static_cast<int>(w[1]->num("y")) + 2});
    x.click(target->center());
    return true;
  }

  // A double click on the issue's row of the main list; "" or what failed.
  std::string click_row(const std::string &name)
  {
    if (!app->dump(&last))
      return "no probe dump";
    const ProbeWidget *list = last.at({"MainList", "XmList"});
    std::vector<std::string> items = list != nullptr ? list->list("items") : std::vector<std::string>{};
    int row = -1;
    for (size_t i = 0; i < items.size(); i++)
      if (items[i].rfind(name + " ", 0) == 0)
        row = static_cast<int>(i) + 1;
    const std::string rows = list != nullptr ? list->get("rows") : "";
    int pos = 0, rx = 0, ry = 0, rw = 0, rh = 0;
    for (size_t at = 0; at < rows.size();) {
      const size_t end = rows.find(';', at);
      if (sscanf(rows.substr(at, end - at).c_str(), "%d:%d,%d,%d,%d", &pos, &rx, &ry, &rw, &rh) == 5 && pos == row)
        break;
      pos = 0;
      at = end == std::string::npos ? rows.size() : end + 1;
    }
    if (pos != row || row < 0)
      return "the issue's row does not show";
    const std::vector<const ProbeWidget *> labels = last.all_named("Label136");
    if (!labels.empty())
      x.click(labels[0]->center());
    x.double_click(qntest::Point{rx + rw / 4, ry + rh / 2});
    return "";
  }

  // Opens the issue's window from the main list, right of the main window;
  // "" or what failed. A double click the program missed (its list may be
  // redrawn for the other side's change just then) is made again, three
  // times at the most.
  std::string open(const std::string &name)
  {
    const std::string title = "Issue " + name;
    std::string failed;
    for (int attempt = 0; attempt < 3; attempt++) {
      failed = click_row(name);
      if (!failed.empty())
        return failed;
      if (wait([&](const ProbeDump &d) { return shown(d, title); }, 10000))
        break;
      failed = "the issue window did not open";
    }
    if (!failed.empty())
      return failed;
    std::vector<const ProbeWidget *> w = window_of(last, title);
    if (w.size() < 2)
      return "the issue window is empty";
    if (w[1]->num("x") < Beside) {
      x.move_window(std::stoul(w[0]->get("win"), nullptr, 16), Beside, 0);
      long last_x = -1, last_y = -1;
      if (!wait([&](const ProbeDump &d) {
            std::vector<const ProbeWidget *> at = window_of(d, title);
            if (at.size() < 2 || !at[0]->viewable())
              return false;
            const long wx = at[1]->num("x"), wy = at[1]->num("y");
            const bool steady = wx == last_x && wy == last_y;
            last_x = wx;
            last_y = wy;
            return wx >= Beside && steady;
          }))
        return "the issue window did not move";
    }
    return "";
  }

  // Modify and one character typed at the end of the first pane, until Ok
  // can be pressed; "" or what failed.
  std::string prepare(const std::string &name)
  {
    const std::string title = "Issue " + name;
    if (!press(title, "Modify"))
      return "no Modify button";
    if (!wait([&](const ProbeDump &d) {
          const ProbeWidget *ok = in_window(window_of(d, title), "Ok");
          return ok != nullptr && ok->num("sensitive") == 1;
        }))
      return "the window did not go into modify status";
    const ProbeWidget *pane = in_window(window_of(last, title), "Text1");
    if (pane == nullptr)
      return "no first pane";
    const std::string before = pane->get("value");
    x.click(pane->center());
    x.key("ctrl+End");
    x.type("x");
    if (!wait([&](const ProbeDump &d) {
          const ProbeWidget *t = in_window(window_of(d, title), "Text1");
          return t != nullptr && t->get("value") == before + "x";
        }))
      return "the typed character did not reach the pane";
    return "";
  }

  // Where the program writes the snapshot of a modification of the issue:
  // its work directory (named for the user it runs as and its process
  // number), "" while there is none.
  std::string snapshot(const std::string &name) const
  {
    const std::string pid = std::to_string(static_cast<int>(app->pid()));
    const std::string ending = "." + pid;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(rig.servers.root + "/tmp", ec)) {
      const std::string dir = e.path().filename().string();
      if (dir.rfind(QN_TMP_PREFIX "_", 0) == 0 && dir.size() > ending.size() &&
          dir.compare(dir.size() - ending.size(), ending.size(), ending) == 0)
        return e.path().string() + "/" + name + "#" + pid;
    }
    return "";
  }

  // The Ok gadget's middle, from the last dump.
  bool ok_point(const std::string &name, qntest::Point *p)
  {
    std::vector<const ProbeWidget *> w = window_of(last, "Issue " + name);
    const ProbeWidget *ok = in_window(w, "Ok");
    if (ok == nullptr || w.size() < 2)
      return false;
    // The window takes the focus with a click on its bare corner first.
    x.click(qntest::Point{static_cast<int>(w[1]->num("x")) + 2, static_cast<int>(w[1]->num("y")) + 2});
    *p = ok->center();
    return true;
  }
};

// One modification through the program: untimed, the issue's window
// opened, Modify and one character typed; timed, from the click on Ok to
// the group's notice; then the window's close awaited. "" or what failed.
std::string program_round(Rig &r, Program &a, double *seconds)
{
  const std::string name = issue_name(1);
  std::string failed = a.open(name);
  if (failed.empty())
    failed = a.prepare(name);
  qntest::Point ok;
  if (failed.empty() && !a.ok_point(name, &ok))
    failed = "no Ok button";
  if (!failed.empty()) {
    failed += a.app->running() ? " (the program runs)" : " (the program ended)";
    const std::string err = a.app->err();
    return failed + ": " + err.substr(err.size() > 400 ? err.size() - 400 : 0);
  }
  const std::string snapshot = a.snapshot(name);
  if (snapshot.empty())
    return "the program's work directory was not found";
  if (!snapshot_gone(snapshot))
    return "the program's agent did not remove the previous modification's snapshot";
  r.drain();
  const Clock::time_point from = qnbench::click_timed_from_release(a.x, ok);
  if (!r.wait_change())
    return "the group's change notice did not come";
  *seconds = std::chrono::duration<double>(Clock::now() - from).count();
  if (!a.wait([&](const ProbeDump &d) { return !shown(d, "Issue " + name); }, 60000))
    return "the issue window did not close after Ok";
  return "";
}

// The two sides in turns: each round one modification by the test client
// and one through the program.
using Turns = qnbench::ProgramClientTurns;

const Turns &turns()
{
  static Turns t;
  static bool made = false;
  if (made)
    return t;
  made = true;
  Rig &r = bench_rig();
  if (!r.why.empty()) {
    t.failed = r.why;
    return t;
  }
  TestClient client(r);
  if (!client.ok) {
    t.failed = "the test client's agent did not start or the issue was not listed";
    return t;
  }
  Program a(r);
  if (!a.why.empty()) {
    t.failed = a.why;
    return t;
  }
  t.make(Rounds, false, [&](bool program_side, int round, double *seconds) {
    return program_side ? program_round(r, a, seconds) : client_round(r, client, round, seconds);
  });
  if (t.failed.empty() && !r.stored(2, Rounds + 1))
    t.failed = "the test client's versions are not all in the issue's Info file";
  if (t.failed.empty() && !r.stored(1, Rounds + 1))
    t.failed = "the program's versions are not all in the issue's Info file";
  return t;
}

void report_side(benchmark::State &state, const std::vector<double> Turns::*side)
{
  const Turns &t = turns();
  if (!t.failed.empty()) {
    state.SkipWithError(t.failed.c_str());
    return;
  }
  RoundTimes rounds;
  size_t i = 0;
  for (auto _ : state) {
    const double seconds = (t.*side)[i++];
    state.SetIterationTime(seconds);
    rounds.add(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  }
  rounds.report(state);
}

void BM_test_client_modify(benchmark::State &state)
{
  report_side(state, &Turns::client);
}

void BM_program_modify(benchmark::State &state)
{
  report_side(state, &Turns::program);
}

} // namespace

BENCHMARK(BM_test_client_modify)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_program_modify)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("20 modifications through the Issues program, Ok to the group's notice / the same requests of a "
               "test client (aim <= 1.3)",
               "BM_program_modify/iterations:20/manual_time", "BM_test_client_modify/iterations:20/manual_time");

QN_BENCH_MAIN()

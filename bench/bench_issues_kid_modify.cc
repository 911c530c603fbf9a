// Issue modifications through the Issues agent: 100 requests of action 25
// to the real issues_kid (the GUI's snapshot written, the copy, the
// attachment-list look-up, version command 46 on the daemon lent by the real
// server, the rename, the answer), against 100 version commands 46 of the
// same text sent by this process itself through the library's sequence on
// the same lent daemon once the agent has let it go, in the same run. Time
// against time.
#include "bench_ratio.h"
#include "loopback_link.h"
#include "server_bench_rig.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/wait.h>

#include "client_server.h"
#include "command_log.h"
#include "qn_connect.h"
#include "qn_daemon.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "sock_transfer.h"

namespace {

const int Modifications = 100;
const char Group[] = "++ISSUES++bench";

// An issue text of some 2,000 bytes, its round number in the title.
std::string issue_text(int round)
{
  std::string text = "TITLE\tround " + std::to_string(round) + "\nSTATE\tOpen\n";
  text += "#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\n";
  for (int i = 0; i < 30; i++)
    text += "The widget fails on line " + std::to_string(i) + " when the input is empty.\n";
  return text;
}

struct Rig {
  qnbench::ServerBenchRig rig;
  int server = -1;
  int daemon_port = 0;    // the daemon lent to this GUI
  int direct = 0;         // this process's own connection to it
  pid_t agent_pid = -1;
  int agent = -1;
  std::string tmp;
  bool ok = false;

  int borrow()
  {
    request_t r{};
    r.nature = REQ_VCS_DAEMON;
    info_type_t k;
    int32_t n = 0;
    char *addr = nullptr;
    if (send_request(server, r) != 0 || qn_recv_num(server, &k, &n) != 0 || qn_recv_string(server, &addr) != 0)
      n = 0;
    free(addr);
    return n;
  }

  bool start_agent()
  {
    int port = 0;
    int ls = qnbench::listen_loopback(&port);
    if (ls < 0)
      return false;
    const std::string prog = qnbench::programs_dir() + "/issues_kid";
    const std::string port_word = std::to_string(port);
    agent_pid = fork();
    if (agent_pid == 0) {
      close(ls);
      execl(prog.c_str(), prog.c_str(), "127.0.0.1", port_word.c_str(), rig.universe.c_str(), "0", "127.0.0.1",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    pollfd p{ls, POLLIN, 0};
    int s = poll(&p, 1, 20000) == 1 ? accept(ls, nullptr, nullptr) : -1;
    close(ls);
    info_type_t nature;
    int32_t pid = 0;
    if (s < 0 || qn_recv_num(s, &nature, &pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0) {
      if (s >= 0)
        close(s);
      return false;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{120, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    agent = s;
    return true;
  }

  Rig()
  {
    rig.make_group(Group);
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    tmp = rig.root + "/tmp";
    if (!rig.start_lm() || !rig.start_server())
      return;
    server = rig.wait_greeting();
    if (server < 0)
      return;
    request_t r{};
    r.nature = IDENTIFY;
    info_type_t k;
    int32_t n = 0;
    if (send_request(server, r) != 0 || qn_send_string(server, "benchhost Issues quarn 3001 v5.4 0") != 0 ||
        qn_recv_num(server, &k, &n) != 0 || n <= 0)
      return;
    daemon_port = borrow();
    if (daemon_port <= 0 || qn_dir_prep() != 0 || qn_set_group(Group) != 0)
      return;
    create_log_file();
    ok = start_agent();
  }
  ~Rig()
  {
    if (agent >= 0)
      close(agent);
    if (agent_pid > 0)
      waitpid(agent_pid, nullptr, 0);
    if (direct > 0)
      close(direct);
    if (server >= 0)
      close(server);
  }

  // One request of the GUI with an answer: its flag, -1 when the exchange
  // failed. The first request names the daemon.
  int ask(int32_t action, const std::string &item)
  {
    qn_request_t q;
    memset(&q, 0, sizeof q);
    q.action = action;
    q.response = 1;
    q.operation = action == 13 ? 0 : 1;
    if (!daemon_named) {
      q.vcsd_port = daemon_port;
      snprintf(q.vcsd_ip, sizeof q.vcsd_ip, "127.0.0.1");
      daemon_named = true;
    }
    snprintf(q.group, sizeof q.group, "%s", Group);
    snprintf(q.filename, sizeof q.filename, "%s", item.c_str());
    info_type_t k;
    int32_t ack = 0;
    qn_response_t a;
    if (send_request(agent, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}) != 0 || send_qn_request(agent, &q) != 0 ||
        qn_recv_num(agent, &k, &ack) != 0 || ack != 1 || recv_qn_response(agent, &a) != 0)
      return -1;
    unlink(a.log_file_name);
    return a.flag;
  }
  bool daemon_named = false;

  // The agent lets the daemon go (REL_VCS_DAEMON) and this process connects
  // to it: false when that fails. The agent serves its requests in order, so
  // once it has answered the request after the release its daemon connection
  // is closed; the daemon refuses a second connection while the first is
  // open.
  bool take_daemon()
  {
    if (direct > 0)
      return true;
    char *value = nullptr;
    const bool released = send_request(agent, request_t{REL_VCS_DAEMON, 0, 0, 0}) == 0 &&
                          send_request(agent, request_t{GET_ENVIRONMENT, 0, 0, 0}) == 0 &&
                          qn_send_null_string(agent, "QUARN_TMP") == 0 && qn_recv_null_string(agent, &value) == 0;
    free(value);
    if (!released)
      return false;
    direct = connect_vcs_daemon("127.0.0.1", daemon_port);
    return direct > 0;
  }

  // Introduces the item directly with the text: 0 when stored.
  int introduce(const std::string &item, const std::string &file)
  {
    vcs_request_t q{};
    q.vcs_cmd = VCS_CMD_INTRODUCE;
    snprintf(q.group_name, sizeof q.group_name, "%s", Group);
    snprintf(q.filename, sizeof q.filename, "%s", item.c_str());
    return vcs_command(direct, 1, &q, file.c_str(), 0, nullptr, 0);
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_issues_kid_modify(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server, its daemons or the agent did not serve");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string item = "A" + std::to_string(round++);
    const std::string snapshot = r.tmp + "/" + item + "#" + std::to_string(getpid());
    qnbench::write_text(snapshot, issue_text(0));
    if (r.ask(13, item) != 0) {
      state.SkipWithError("the agent's create failed");
      return;
    }
    state.ResumeTiming();
    for (int i = 1; i <= Modifications; i++) {
      qnbench::write_text(snapshot, issue_text(i));
      if (r.ask(25, item) != 0) {
        state.SkipWithError("a modification through the agent failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_issues_kid_modify)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_direct_increments(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok || !r.take_daemon()) {
    state.SkipWithError("the server or its daemon did not serve");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string item = "D" + std::to_string(round++);
    const std::string file = r.tmp + "/direct." + item;
    qnbench::write_text(file, issue_text(0));
    if (r.introduce(item, file) != 0) {
      state.SkipWithError("the direct introduction failed");
      return;
    }
    state.ResumeTiming();
    for (int i = 1; i <= Modifications; i++) {
      qnbench::write_text(file, issue_text(i));
      if (perform_increment(r.direct, 1, item.c_str(), "", file.c_str()) != 0) {
        state.SkipWithError("a direct increment failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_direct_increments)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

QN_BENCH_RATIO("100 issue modifications through issues_kid action 25 / 100 direct version commands 46 (aim <= 1.3)",
               "BM_issues_kid_modify/iterations:3/real_time", "BM_direct_increments/iterations:3/real_time");

} // namespace

QN_BENCH_MAIN();

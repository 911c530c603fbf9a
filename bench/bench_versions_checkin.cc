// Check-ins through the Versions agent: 100 versions of one file, each as
// action 10 with auto_flag 1 (check-in, then a read-only get of the new
// version) on the real versions_kid with a daemon lent by the real server;
// against the same check-in and get made by this process itself through the
// library's sequences on a second lent daemon, scrambled alike, in the same
// run. Time against time.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "loopback_link.h"
#include "server_bench_rig.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/wait.h>

#include "client_server.h"
#include "command_log.h"
#include "qn_daemon.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "revision_log.h"
#include "sock_transfer.h"

namespace {

const int Lines = 500;
const int Revisions = 100;

std::string revision(int r)
{
  std::string text;
  for (int i = 0; i < Lines; i++) {
    text += "line " + std::to_string(i);
    if (i % 25 == r % 25)
      text += " changed in revision " + std::to_string(r);
    text += " of a source file under version control\n";
  }
  return text;
}

// A server connection of its own, identified, holding one lent daemon.
struct Borrower {
  int server = -1;
  int port = 0;
  bool open(qnbench::ServerBenchRig &rig, const char *identity)
  {
    server = rig.wait_greeting();
    if (server < 0)
      return false;
    info_type_t k;
    int32_t n = 0;
    char *addr = nullptr;
    if (send_request(server, request_t{IDENTIFY, 0, 0, 0}) != 0 || qn_send_string(server, identity) != 0 ||
        qn_recv_num(server, &k, &n) != 0 || n <= 0)
      return false;
    if (send_request(server, request_t{REQ_VCS_DAEMON, 0, 0, 0}) != 0 || qn_recv_num(server, &k, &n) != 0 ||
        qn_recv_string(server, &addr) != 0)
      return false;
    free(addr);
    port = n;
    return port > 0;
  }
  ~Borrower()
  {
    if (server >= 0)
      close(server);
  }
};

struct Rig {
  qnbench::ServerBenchRig rig;
  Borrower for_agent, for_self;
  pid_t agent_pid = -1;
  int agent = -1;
  int daemon = -1;
  bool ok = false;

  Rig()
  {
    rig.make_group("alpha");
    std::filesystem::create_directories(rig.universe + "/DOMAIN_01/alpha/Archive/SCCS");
    std::filesystem::create_symlink(qnbench::programs_dir() + "/qn_sccs", rig.home + "/bin/qn_sccs");
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\nprintf '%s\\n' \"$QUARN_HOME/bin/qn_sccs\"\n",
                        0755);
    setenv("QUARN_VCSD_STARTUP", "2", 1);
    if (!rig.start_lm() || !rig.start_server())
      return;
    if (!for_agent.open(rig, "benchhost bench Versions 3001 v5.4 0") ||
        !for_self.open(rig, "benchhost bench quarn 3002 v5.4 0"))
      return;
    if (!start_agent())
      return;
    setenv("USER", "bench", 1);
    qn_dir_prep();
    qn_set_group("alpha");
    ok = true;
  }
  // The direct connection is made when the check-ins start: a daemon drops
  // a borrower that stays silent for long.
  bool connect_daemon()
  {
    if (daemon >= 0)
      return true;
    daemon = qnbench::connect_port(for_self.port);
    if (daemon < 0)
      return false;
    int one = 1;
    setsockopt(daemon, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  ~Rig()
  {
    if (agent >= 0)
      close(agent);
    if (agent_pid > 0) {
      kill(agent_pid, SIGTERM);
      waitpid(agent_pid, nullptr, 0);
    }
    if (daemon >= 0)
      close(daemon);
  }

  // The real agent on this host, past its handshake.
  bool start_agent()
  {
    int port = 0;
    int ls = qnbench::listen_loopback(&port);
    if (ls < 0)
      return false;
    const std::string prog = qnbench::programs_dir() + "/versions_kid";
    const std::string port_word = std::to_string(port);
    agent_pid = fork();
    if (agent_pid == 0) {
      close(ls);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl(prog.c_str(), prog.c_str(), "127.0.0.1", port_word.c_str(), rig.universe.c_str(), "0", "127.0.0.1",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    pollfd p{ls, POLLIN, 0};
    agent = poll(&p, 1, 20000) == 1 ? accept(ls, nullptr, nullptr) : -1;
    close(ls);
    info_type_t nature;
    int32_t pid = 0;
    if (agent < 0 || qn_recv_num(agent, &nature, &pid) != 0 || qn_send_num(agent, NUMERIC_RESPONSE, getpid()) != 0)
      return false;
    int one = 1;
    setsockopt(agent, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{120, 0};
    setsockopt(agent, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
  }

  // One request to the agent; its answer's flag and flag2, -1 when the
  // exchange failed.
  int agent_request(const qn_request_t &req, int *flag2 = nullptr)
  {
    info_type_t nature;
    int32_t ack = 0;
    qn_response_t resp{};
    if (send_request(agent, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}) != 0 || send_qn_request(agent, &req) != 0 ||
        qn_recv_num(agent, &nature, &ack) != 0 || ack != 1 || recv_qn_response(agent, &resp) != 0)
      return -1;
    unlink(resp.log_file_name);
    if (flag2 != nullptr)
      *flag2 = resp.flag2;
    return resp.flag;
  }

  qn_request_t request(int action, const std::string &name, const std::string &local)
  {
    qn_request_t r{};
    r.action = action;
    r.response = 1;
    snprintf(r.group, sizeof r.group, "alpha");
    snprintf(r.filename, sizeof r.filename, "%s", name.c_str());
    snprintf(r.filename2, sizeof r.filename2, "%s", local.c_str());
    snprintf(r.dir_name, sizeof r.dir_name, "%s", rig.root.c_str());
    snprintf(r.title, sizeof r.title, "bench");
    return r;
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

std::vector<std::string> &texts()
{
  static std::vector<std::string> t;
  if (t.empty())
    for (int i = 0; i <= Revisions; i++)
      t.push_back(revision(i));
  return t;
}

// The agent's introduction of name, made with the first request, which
// hands it the daemon it borrowed.
bool agent_intro(Rig &r, const std::string &name)
{
  const std::string local = r.rig.root + "/" + name;
  qnbench::write_text(local, texts()[0]);
  qn_request_t intro = r.request(13, name, "");
  snprintf(intro.filename2, sizeof intro.filename2, "%s", "");
  intro.vcsd_port = r.for_agent.port;
  snprintf(intro.vcsd_ip, sizeof intro.vcsd_ip, "127.0.0.1");
  if (r.agent_request(intro) != 0)
    return false;
  chmod(local.c_str(), 0644);
  return true;
}

// Revision i of name checked in through the agent, with its read-only get.
bool agent_checkin(Rig &r, const std::string &name, int i)
{
  const std::string local = r.rig.root + "/" + name;
  unlink(local.c_str());
  qnbench::write_text(local, texts()[static_cast<size_t>(i)]);
  qn_request_t ci = r.request(10, name, local);
  snprintf(ci.rev, sizeof ci.rev, "1.%d", i);
  ci.auto_flag = 1;
  int flag2 = -1;
  return r.agent_request(ci, &flag2) == 0 && flag2 == 0;
}

bool library_intro(Rig &r, const std::string &name)
{
  const std::string local = r.rig.root + "/" + name;
  qnbench::write_text(local, texts()[0]);
  create_log_file();
  int rc = perform_intro(r.daemon, 1, name.c_str(), "", r.rig.root.c_str(), 0, 0, nullptr);
  unlink(log_filename());
  return rc == 0;
}

// The same check-in and get made by this process through the library.
bool library_checkin(Rig &r, const std::string &name, int i)
{
  const std::string local = r.rig.root + "/" + name;
  qnbench::write_text(local, texts()[static_cast<size_t>(i)]);
  const std::string rev = "1." + std::to_string(i);
  create_log_file();
  int rc = perform_delta(r.daemon, 1, name.c_str(), local.c_str(), rev.c_str(), 0, "bench", nullptr);
  char rid[QN_RID_SIZE] = "", delta[QN_RID_SIZE] = "";
  if (rc == 0) {
    get_rid(rid, delta, log_filename());
    rc = perform_get(r.daemon, 1, name.c_str(), local.c_str(), rid, 0, 0, 0, 0, nullptr);
  }
  get_rid(rid, delta, log_filename());
  unlink(log_filename());
  chmod(local.c_str(), 0644);
  return rc == 0;
}

// The agent's check-ins and the library's in turns (bench_turns.h): each
// round one revision of each file, the side that goes first changing every
// round, so that a stall of the shared disk is as likely to meet either;
// made once, by the benchmark that runs first.
const qnbench::ProgramClientTurns &turns()
{
  static const qnbench::ProgramClientTurns t = [] {
    qnbench::ProgramClientTurns made;
    Rig &r = bench_rig();
    if (!r.ok || !r.connect_daemon()) {
      made.failed = "the server, its daemons or the agent did not serve";
      return made;
    }
    if (!agent_intro(r, "a.c") || !library_intro(r, "l.c")) {
      made.failed = "introduction failed";
      return made;
    }
    made.make_timed(Revisions, true, [&r](bool agent, int round) {
      const bool ok = agent ? agent_checkin(r, "a.c", round) : library_checkin(r, "l.c", round);
      return std::string(ok ? "" : "a check-in failed");
    });
    return made;
  }();
  return t;
}

void BM_agent_checkins(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_agent_checkins)->Iterations(Revisions)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_library_checkins(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_library_checkins)->Iterations(Revisions)->UseManualTime()->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("100 check-ins with a read-only get through versions_kid / the same through the library (aim <= 1.2)",
               "BM_agent_checkins/iterations:100/manual_time", "BM_library_checkins/iterations:100/manual_time");

} // namespace

QN_BENCH_MAIN();

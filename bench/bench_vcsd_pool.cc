// Borrowing and giving back version-control daemons: 50 clients of the real
// central server, each a process of its own, do 100 pairs of REQ_VCS_DAEMON
// and REL_VCS_DAEMON; the same clients then do 100 SERVER_TIME round trips
// each. Pairs per second against round trips per second.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include <dirent.h>
#include <netinet/tcp.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <map>

#include "client_server.h"
#include "qn_diag.h"
#include "sock_transfer.h"

namespace {

const int Clients = 50;
const int Per_client = 100;

struct Rig {
  qnbench::ServerBenchRig rig;
  std::vector<int> clients;
  bool ok = false;
  Rig()
  {
    rig.make_group("alpha");
    if (!rig.start_lm() || !rig.start_server())
      return;
    if (!rig.loaded())
      return;
    for (int i = 0; i < Clients; i++) {
      int s = qnbench::connect_port(rig.port);
      if (s < 0)
        return;
      clients.push_back(s);
      int one = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      timeval tv{60, 0};
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      info_type_t k;
      int32_t n;
      if (qn_recv_num(s, &k, &n) != 0 || qn_recv_num(s, &k, &n) != 0)
        return;
      request_t r{};
      r.nature = IDENTIFY;
      std::string id = "benchhost bench quarn " + std::to_string(2000 + i) + " v5.4 0";
      if (send_request(s, r) != 0 || qn_send_string(s, id.c_str()) != 0 || qn_recv_num(s, &k, &n) != 0 || n <= 0)
        return;
    }
    ok = true;
  }
  ~Rig()
  {
    for (int s : clients)
      close(s);
  }
};

bool ask(int s, bool pairs)
{
  request_t r{};
  r.nature = pairs ? REQ_VCS_DAEMON : SERVER_TIME;
  return send_request(s, r) == 0;
}

// One answer; for a daemon, the address too and the daemon given back.
bool answer(int s, bool pairs)
{
  info_type_t k;
  int32_t n = 0;
  if (qn_recv_num(s, &k, &n) != 0)
    return false;
  if (!pairs)
    return true;
  char *addr = nullptr;
  int ret = qn_recv_string(s, &addr);
  free(addr);
  if (ret != 0 || n <= 0)
    return false;
  request_t r{};
  r.nature = REL_VCS_DAEMON;
  return send_request(s, r) == 0;
}

// Every client runs in its own process, so that the server and not one
// client process sets the pace. The seconds from the start to the last
// client's end, or -1 when a client failed.
double drive(const std::vector<int> &clients, int per_client, bool pairs)
{
  int go[2];
  if (pipe(go) != 0)
    return -1;
  std::vector<pid_t> kids;
  for (int s : clients) {
    pid_t p = fork();
    if (p == 0) {
      close(go[1]);
      char b;
      // The end of the pipe is the start signal.
      if (read(go[0], &b, 1) != 0)
        _exit(2);
      for (int i = 0; i < per_client; i++)
        if (!ask(s, pairs) || !answer(s, pairs))
          _exit(1);
      _exit(0);
    }
    if (p > 0)
      kids.push_back(p);
  }
  close(go[0]);
  auto t0 = std::chrono::steady_clock::now();
  close(go[1]);
  bool ok = kids.size() == clients.size();
  for (pid_t p : kids) {
    int st = 0;
    ok = waitpid(p, &st, 0) == p && WIFEXITED(st) && WEXITSTATUS(st) == 0 && ok;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ok ? seconds : -1;
}

// The daemons server_kid has started for this server (its grandchildren).
int daemons_running(pid_t server)
{
  std::map<pid_t, std::pair<std::string, pid_t>> procs;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0)
      continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
      continue;
    procs[pid] = {stat.substr(open + 1, close - open - 1), atoi(stat.c_str() + close + 4)};
  }
  if (d)
    closedir(d);
  int n = 0;
  for (const auto &[pid, p] : procs) {
    auto parent = procs.find(p.second);
    n += p.first == "qn_vcsd" && parent != procs.end() && parent->second.second == server;
  }
  return n;
}

Rig &server_rig()
{
  static Rig r;
  static bool warmed = false;
  // The pool grows to what 50 borrowers need before anything is timed. The
  // daemons ordered while it was low keep starting and registering for some
  // seconds after the orders: the timed runs wait until their number holds
  // still across a pause and another round of pairs.
  if (r.ok && !warmed) {
    warmed = true;
    r.ok = drive(r.clients, 20, true) > 0 && drive(r.clients, 20, true) > 0;
    for (int i = 0, last = -1; r.ok && i < 300; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int now = daemons_running(r.rig.server);
      if (now == last) {
        r.ok = drive(r.clients, 20, true) > 0;
        if (daemons_running(r.rig.server) == now)
          break;
      }
      last = now;
    }
  }
  return r;
}

void run(benchmark::State &state, bool pairs)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server or its daemons did not serve");
    return;
  }
  for (auto _ : state) {
    double seconds = drive(r.clients, Per_client, pairs);
    if (seconds < 0) {
      state.SkipWithError(pairs ? "a daemon pair failed" : "a round trip failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * Clients * Per_client);
}

void BM_vcsd_pairs(benchmark::State &state)
{
  run(state, true);
}
BENCHMARK(BM_vcsd_pairs)->Iterations(5)->UseManualTime();

void BM_server_time_same_clients(benchmark::State &state)
{
  run(state, false);
}
BENCHMARK(BM_server_time_same_clients)->Iterations(5)->UseManualTime();

QN_BENCH_RATE_RATIO("daemon REQ/REL pair rate / SERVER_TIME rate, 50 clients (aim >= 0.5)",
                    "BM_vcsd_pairs/iterations:5/manual_time", "BM_server_time_same_clients/iterations:5/manual_time");

} // namespace

QN_BENCH_MAIN();

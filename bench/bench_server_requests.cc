// SERVER_TIME round trips to the real central server while 200 identified
// clients sit idle on it, against a minimal select-loop server that answers
// the same 24-byte requests with the same 16-byte items. And the shared
// serving loop answering them with the server's own test for whole requests
// against the same loop handing each readable connection over at once.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include <sys/select.h>

#include <set>

#include "client_server.h"
#include "qn_diag.h"
#include "request_shapes.h"
#include "serve_loop.h"
#include "sock_transfer.h"

namespace {

const int Idle_clients = 200;

struct Rig {
  qnbench::ServerBenchRig rig;
  std::vector<int> idle;
  int client = -1;
  bool ok = false;
  Rig()
  {
    rig.make_group("alpha");
    if (!rig.start_lm() || !rig.start_server())
      return;
    for (int i = 0; i <= Idle_clients; i++) {
      int s = qnbench::connect_port(rig.port);
      info_type_t k;
      int32_t n;
      if (s < 0 || qn_recv_num(s, &k, &n) != 0 || qn_recv_num(s, &k, &n) != 0)
        return;
      request_t r{};
      r.nature = IDENTIFY;
      std::string id = "benchhost bench Issues " + std::to_string(1000 + i) + " v5.4 0";
      if (send_request(s, r) != 0 || qn_send_string(s, id.c_str()) != 0 || qn_recv_num(s, &k, &n) != 0 || n <= 0)
        return;
      idle.push_back(s);
    }
    client = idle.back();
    idle.pop_back();
    ok = true;
  }
  ~Rig()
  {
    for (int s : idle)
      close(s);
    if (client >= 0)
      close(client);
  }
};

Rig &server_rig()
{
  static Rig r;
  return r;
}

void BM_server_time(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  request_t req{};
  req.nature = SERVER_TIME;
  for (auto _ : state) {
    info_type_t k;
    int32_t n;
    if (send_request(r.client, req) != 0 || qn_recv_num(r.client, &k, &n) != 0) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
}
BENCHMARK(BM_server_time)->Iterations(10000)->UseRealTime();

// The baseline: one process, one select over a listener and its connections,
// answering every 24-byte request with a 16-byte item.
[[noreturn]] void echo_server(int listener)
{
  std::vector<int> conns;
  for (;;) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(listener, &r);
    int width = listener + 1;
    for (int c : conns) {
      FD_SET(c, &r);
      width = std::max(width, c + 1);
    }
    if (select(width, &r, nullptr, nullptr, nullptr) < 0)
      continue;
    if (FD_ISSET(listener, &r)) {
      int c = accept(listener, nullptr, nullptr);
      if (c >= 0)
        conns.push_back(c);
    }
    for (size_t i = 0; i < conns.size();) {
      int c = conns[i];
      if (FD_ISSET(c, &r)) {
        char buf[24];
        if (recv(c, buf, sizeof buf, MSG_WAITALL) != 24) {
          close(c);
          conns.erase(conns.begin() + static_cast<long>(i));
          continue;
        }
        char answer[16] = {0, 0, 1, 46, 0, 0, 0, 1};
        if (send(c, answer, sizeof answer, MSG_NOSIGNAL) != 16) {
          close(c);
          conns.erase(conns.begin() + static_cast<long>(i));
          continue;
        }
      }
      i++;
    }
  }
}

void BM_select_echo(benchmark::State &state)
{
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
  listen(listener, 256);
  getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
  pid_t child = fork();
  if (child == 0)
    echo_server(listener);
  close(listener);
  int port = ntohs(a.sin_port);
  std::vector<int> idle;
  for (int i = 0; i < Idle_clients; i++)
    idle.push_back(qnbench::connect_port(port));
  int s = qnbench::connect_port(port);
  request_t req{};
  req.nature = SERVER_TIME;
  for (auto _ : state) {
    info_type_t k;
    int32_t n;
    if (send_request(s, req) != 0 || qn_recv_num(s, &k, &n) != 0) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  close(s);
  for (int c : idle)
    close(c);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_select_echo)->Iterations(10000)->UseRealTime();

// A listener on loopback; its port in *port.
int loopback_listener(int *port)
{
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
  listen(listener, 256);
  getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
  *port = ntohs(a.sin_port);
  return listener;
}

// The serving loop of a program that answers every request with the time.
std::set<int> Loop_open;

[[noreturn]] void loop_server(int listener, bool whole)
{
  serve_hooks_t hooks = {
    .name = "bench:",
    .listener = listener,
    .table_size = FD_SETSIZE,
    .wakes = {-1, -1},
    .extras = {-1, -1},
    .is_open = [](int fd) { return Loop_open.count(fd) != 0; },
    .wait = [](int *seconds) {
      *seconds = 60;
      return 0;
    },
    .tick = [](const serve_pass_t &) { return 0; },
    .accepted = [](int fd) { Loop_open.insert(fd); },
    .readable = [](int fd) {
      request_t req;
      if (recv_request(fd, &req) != 0 || qn_send_num(fd, NUMERIC_RESPONSE, static_cast<int32_t>(time(nullptr))) != 0) {
        close(fd);
        Loop_open.erase(fd);
      }
      return 0;
    },
    .identified = nullptr,
    .drop = nullptr,
    .whole = whole ? request_whole : nullptr,
    // One request a pass either way: what is measured is the taking in and
    // the test, not the requests served without a wait.
    .turns = 1,
  };
  _exit(serve_loop(hooks));
}

void loop_round_trips(benchmark::State &state, bool whole)
{
  int port = 0;
  int listener = loopback_listener(&port);
  pid_t child = fork();
  if (child == 0)
    loop_server(listener, whole);
  close(listener);
  std::vector<int> idle;
  for (int i = 0; i < Idle_clients; i++)
    idle.push_back(qnbench::connect_port(port));
  int s = qnbench::connect_port(port);
  request_t req{};
  req.nature = SERVER_TIME;
  for (auto _ : state) {
    info_type_t k;
    int32_t n;
    if (send_request(s, req) != 0 || qn_recv_num(s, &k, &n) != 0) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  close(s);
  for (int c : idle)
    close(c);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

void BM_loop_whole(benchmark::State &state)
{
  loop_round_trips(state, true);
}

void BM_loop_at_once(benchmark::State &state)
{
  loop_round_trips(state, false);
}

// The median of five runs each: a spike of the machine's load weighs on one
// run, not on the figure.
BENCHMARK(BM_loop_whole)->Iterations(4000)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_loop_at_once)->Iterations(4000)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

QN_BENCH_RATIO("serve loop time per SERVER_TIME, whole requests / at once (aim <= 1.1)",
               "BM_loop_whole/iterations:4000/repeats:5/real_time_median",
               "BM_loop_at_once/iterations:4000/repeats:5/real_time_median");

QN_BENCH_RATE_RATIO("server SERVER_TIME rate / select echo rate (aim >= 0.5)", "BM_server_time/iterations:10000/real_time",
                    "BM_select_echo/iterations:10000/real_time");

} // namespace

QN_BENCH_MAIN();

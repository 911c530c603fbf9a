// SERVER_TIME round trips to the real central server while 200 identified
// clients sit idle on it, against a minimal select-loop server that answers
// the same 24-byte requests with the same 16-byte items. And the shared
// serving loop answering them with the server's own test for whole requests
// against the same loop handing each readable connection over at once.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "loopback_link.h"
#include "server_bench_rig.h"

#include <sys/select.h>

#include <functional>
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

// One SERVER_TIME round trip on the connection.
bool server_time(int sock)
{
  request_t req{};
  req.nature = SERVER_TIME;
  info_type_t k;
  int32_t n;
  return send_request(sock, req) == 0 && qn_recv_num(sock, &k, &n) == 0;
}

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

// A child server with Idle_clients connections to it that sit idle and one
// to make the round trips on, all closed before the child is ended.
struct ChildServer {
  qnbench::LoopbackServer server;
  std::vector<int> idle;
  int sock = -1;
  explicit ChildServer(const std::function<void(int)> &serve) : server(serve)
  {
    for (int i = 0; server.port > 0 && i < Idle_clients; i++)
      idle.push_back(qnbench::connect_port(server.port));
    sock = server.port > 0 ? qnbench::connect_port(server.port) : -1;
  }
  ~ChildServer()
  {
    if (sock >= 0)
      close(sock);
    for (int c : idle)
      if (c >= 0)
        close(c);
  }
  ChildServer(const ChildServer &) = delete;
  ChildServer &operator=(const ChildServer &) = delete;
};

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

// Both pairs' sides take turns (bench_turns.h): blocks of round trips to
// each of a pair's two servers, made once by the pair's benchmark that runs
// first.
const int Rounds = 20;

// The real server against the select echo.
const qnbench::ProgramClientTurns &server_turns()
{
  static qnbench::ProgramClientTurns t = [] {
    qnbench::ProgramClientTurns made;
    Rig &r = server_rig();
    if (!r.ok) {
      made.failed = "the server did not start";
      return made;
    }
    ChildServer echo([](int listener) { echo_server(listener); });
    return qnbench::round_trips_in_turns(
        Rounds, 10000 / Rounds, [&](bool measured) { return server_time(measured ? r.client : echo.sock); },
        "round trip failed");
  }();
  return t;
}

void BM_server_time(benchmark::State &state)
{
  qnbench::report_recorded_side(state, server_turns().program, server_turns().failed);
}
BENCHMARK(BM_server_time)->Iterations(Rounds)->UseManualTime();

void BM_select_echo(benchmark::State &state)
{
  qnbench::report_recorded_side(state, server_turns().client, server_turns().failed);
}
BENCHMARK(BM_select_echo)->Iterations(Rounds)->UseManualTime();

// The serving loop testing for whole requests against it handing each
// readable connection over at once.
const qnbench::ProgramClientTurns &loop_turns()
{
  static qnbench::ProgramClientTurns t = [] {
    ChildServer whole([](int listener) { loop_server(listener, true); });
    ChildServer at_once([](int listener) { loop_server(listener, false); });
    return qnbench::round_trips_in_turns(
        Rounds, 20000 / Rounds, [&](bool measured) { return server_time(measured ? whole.sock : at_once.sock); },
        "round trip failed");
  }();
  return t;
}

void BM_loop_whole(benchmark::State &state)
{
  qnbench::report_recorded_side(state, loop_turns().program, loop_turns().failed);
}
BENCHMARK(BM_loop_whole)->Iterations(Rounds)->UseManualTime();

void BM_loop_at_once(benchmark::State &state)
{
  qnbench::report_recorded_side(state, loop_turns().client, loop_turns().failed);
}
BENCHMARK(BM_loop_at_once)->Iterations(Rounds)->UseManualTime();

QN_BENCH_RATIO("serve loop time per SERVER_TIME, whole requests / at once (aim <= 1.1)",
               "BM_loop_whole/iterations:20/manual_time", "BM_loop_at_once/iterations:20/manual_time");

QN_BENCH_RATE_RATIO("server SERVER_TIME rate / select echo rate (aim >= 0.5)", "BM_server_time/iterations:20/manual_time",
                    "BM_select_echo/iterations:20/manual_time");

} // namespace

QN_BENCH_MAIN();

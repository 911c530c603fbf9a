// The login manager serves a central server's IDENTIFY/DE_REGISTER pairs
// one request at a time: each pair should cost no more than about twice a
// minimal select-loop server that answers the same items on loopback.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "lm_bench_rig.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "client_server.h"
#include "qn_diag.h"

namespace {

using namespace qnbench;

const int Pairs = 10000;
const char Identity[] = "benchhost user Issues 4242 v5.4 0 9 bench_server";

// The baseline: one select loop that reads the same items and answers
// IDENTIFY with a number, as the login manager does.
[[noreturn]] void echo_server(int port)
{
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(lfd, 16) != 0)
    _exit(1);
  int client = -1;
  for (;;) {
    fd_set rset;
    FD_ZERO(&rset);
    FD_SET(lfd, &rset);
    if (client >= 0)
      FD_SET(client, &rset);
    if (select(FD_SETSIZE, &rset, nullptr, nullptr, nullptr) < 0)
      continue;
    if (FD_ISSET(lfd, &rset)) {
      client = accept(lfd, nullptr, nullptr);
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      qn_send_num(client, WELCOME_ABOARD, client);
    } else if (client >= 0 && FD_ISSET(client, &rset)) {
      request_t req;
      char *text = nullptr;
      if (recv_request(client, &req) != 0 || qn_recv_string(client, &text) != 0)
        _exit(0);
      free(text);
      if (req.nature == IDENTIFY)
        qn_send_num(client, NUMERIC_RESPONSE, 1);
    }
  }
}

bool start_echo(Peer &p)
{
  p.port = free_port();
  p.pid = fork();
  if (p.pid == 0) {
    if (freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    echo_server(p.port);
  }
  return greet(p);
}

bool pair(Peer &p)
{
  info_type_t nature;
  int32_t number = 0;
  return send_request(p.sock, request_t{IDENTIFY, 0, 0, 0}) == 0 && qn_send_string(p.sock, Identity) == 0 &&
         qn_recv_num(p.sock, &nature, &number) == 0 && number > 0 &&
         send_request(p.sock, request_t{DE_REGISTER, 0, 0, 0}) == 0 && qn_send_string(p.sock, Identity) == 0;
}

// The pairs of both servers in turns (bench_turns.h), made once by the
// benchmark that runs first: Rounds blocks of Pairs / Rounds each.
const int Rounds = 20;

const qnbench::ProgramClientTurns &turns()
{
  static qnbench::ProgramClientTurns t = [] {
    Peer lm, echo;
    qnbench::ProgramClientTurns made;
    if (!start_lm(lm))
      made.failed = "login manager did not start";
    else if (!start_echo(echo))
      made.failed = "echo server did not start";
    else
      made = qnbench::round_trips_in_turns(Rounds, Pairs / Rounds,
                                           [&](bool measured) { return pair(measured ? lm : echo); }, "exchange failed");
    stop(lm);
    stop(echo);
    return made;
  }();
  return t;
}

void BM_LoginManagerPairs(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_LoginManagerPairs)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EchoServerPairs(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_EchoServerPairs)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATE_RATIO("login manager pairs / select-loop server", "BM_LoginManagerPairs/iterations:20/manual_time",
                    "BM_EchoServerPairs/iterations:20/manual_time");

QN_BENCH_MAIN()

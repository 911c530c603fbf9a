// The login manager serves a central server's IDENTIFY/DE_REGISTER pairs
// one request at a time: each pair should cost no more than about twice a
// minimal select-loop server that answers the same items on loopback.
#include "bench_ratio.h"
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

void run_pairs(benchmark::State &state, Peer &p)
{
  info_type_t nature;
  int32_t number = 0;
  for (auto _ : state) {
    if (send_request(p.sock, request_t{IDENTIFY, 0, 0, 0}) != 0 || qn_send_string(p.sock, Identity) != 0 ||
        qn_recv_num(p.sock, &nature, &number) != 0 || number <= 0 ||
        send_request(p.sock, request_t{DE_REGISTER, 0, 0, 0}) != 0 || qn_send_string(p.sock, Identity) != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
}

void BM_LoginManagerPairs(benchmark::State &state)
{
  Peer p;
  if (!start_lm(p)) {
    state.SkipWithError("login manager did not start");
    stop(p);
    return;
  }
  run_pairs(state, p);
  stop(p);
}
BENCHMARK(BM_LoginManagerPairs)->Iterations(Pairs)->UseRealTime();

void BM_EchoServerPairs(benchmark::State &state)
{
  Peer p;
  if (!start_echo(p)) {
    state.SkipWithError("echo server did not start");
    stop(p);
    return;
  }
  run_pairs(state, p);
  stop(p);
}
BENCHMARK(BM_EchoServerPairs)->Iterations(Pairs)->UseRealTime();

} // namespace

QN_BENCH_RATE_RATIO("login manager pairs / select-loop server", "BM_LoginManagerPairs/iterations:10000/real_time",
                    "BM_EchoServerPairs/iterations:10000/real_time");

QN_BENCH_MAIN()

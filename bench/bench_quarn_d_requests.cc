// quarn_d serves its tool's requests between its monitoring steps: 10,000
// QUARN_DB_STATUS_REQ round trips from the tool should take at most about
// 1.2 times as long as 10,000 SERVER_TIME round trips to the real central
// server, which the daemon monitors meanwhile.
#include "bench_ratio.h"
#include "quarn_d_tool.h"
#include "server_bench_rig.h"

#include <poll.h>

#include "client_server.h"

namespace {

int ask(int sock, request_type_t code)
{
  info_type_t nature;
  int32_t n = 0;
  if (send_request(sock, request_t{code, 0, 0, 0}) != 0 || qn_recv_num(sock, &nature, &n) != 0)
    return -9999;
  return n;
}

// The login manager and the central server, quarn_d with the benchmark as
// its tool and the universe selected, and a client of the server's own.
struct Rig {
  qnbench::ServerBenchRig rig;
  qnbench::QuarnDTool quarn_d;
  int &tool = quarn_d.tool;
  int &oob = quarn_d.oob;
  int client = -1;
  bool ok = false;

  Rig()
  {
    rig.make_group("alpha");
    if (!rig.start_lm() || !rig.start_server())
      return;
    client = rig.wait_greeting();
    if (client < 0)
      return;
    ok = quarn_d.start(qnbench::programs_dir() + "/quarn_d", [](int tool, int notice_port) {
      info_type_t nature;
      int32_t pid = 0;
      return qn_recv_num(tool, &nature, &pid) == 0 && qn_send_num(tool, DATA_RESPONSE, getpid()) == 0 &&
             qn_send_num(tool, DATA_RESPONSE, notice_port) == 0;
    });
    info_type_t nature;
    int32_t pid = 0;
    ok = ok && send_request(tool, request_t{QUARN_DB_SELECT, 0, 0, 0}) == 0 &&
         qn_send_string(tool, rig.universe.c_str()) == 0 && qn_recv_num(tool, &nature, &pid) == 0;
    // Monitoring: the daemon is connected to both peers.
    bool connected = false;
    for (int i = 0; ok && i < 2000 && !connected; i++) {
      connected = ask(tool, QUARN_DB_STATUS_REQ) > 0 && ask(tool, QUARN_LM_STATUS_REQ) > 0;
      if (!connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ok = ok && connected;
  }
  ~Rig()
  {
    if (client >= 0)
      close(client);
    quarn_d.stop();
  }
};

Rig &rig()
{
  static Rig r;
  return r;
}

// Notices of the monitored peers are the tool's to read; the benchmark
// drops them so that the daemon never waits for room.
void drain(int oob)
{
  char bytes[256];
  while (recv(oob, bytes, sizeof bytes, MSG_DONTWAIT) > 0)
    ;
}

void BM_daemon_status(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError("the login manager, the server or quarn_d did not start");
    return;
  }
  for (auto _ : state) {
    if (ask(r.tool, QUARN_DB_STATUS_REQ) <= 0) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
  drain(r.oob);
}
BENCHMARK(BM_daemon_status)->Iterations(10000)->UseRealTime();

void BM_server_time(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError("the login manager, the server or quarn_d did not start");
    return;
  }
  for (auto _ : state) {
    if (ask(r.client, SERVER_TIME) == -9999) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
}
BENCHMARK(BM_server_time)->Iterations(10000)->UseRealTime();

} // namespace

QN_BENCH_RATIO("10000 QUARN_DB_STATUS_REQ to quarn_d / 10000 SERVER_TIME to the server",
               "BM_daemon_status/iterations:10000/real_time", "BM_server_time/iterations:10000/real_time");

QN_BENCH_MAIN()

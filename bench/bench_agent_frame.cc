// Round trips of the agents' request frame on the real issues_kid over
// loopback: HANDLE_QN_REQUEST_FMT of action 55 (expand a text: the
// acknowledgement, then the text) against GET_ENVIRONMENT (a name, then the
// value) on the same kind of connection, measured in the same run. The frame
// adds its command log per request and nothing more.
#include "agent_bench_rig.h"
#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "qn_daemon.h"
#include "sock_transfer.h"

namespace {

const int Round_trips = 10000;

using qnbench::BenchAgent;

// A private installation for the agent. Removed at exit.
qnbench::AgentInstallation &fixture()
{
  static qnbench::AgentInstallation f("qnbench_frame");
  return f;
}

bool expand_round_trip(int sock, const qn_request_t &req)
{
  info_type_t nature;
  int32_t ack = 0;
  char *text = nullptr;
  bool ok = send_request(sock, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}) == 0 && send_qn_request(sock, &req) == 0 &&
            qn_recv_num(sock, &nature, &ack) == 0 && ack == 1 && qn_recv_null_string(sock, &text) == 0 &&
            text != nullptr;
  free(text);
  return ok;
}

bool environment_round_trip(int sock)
{
  char *value = nullptr;
  bool ok = send_request(sock, request_t{GET_ENVIRONMENT, 0, 0, 0}) == 0 &&
            qn_send_null_string(sock, "QUARN_TMP") == 0 && qn_recv_null_string(sock, &value) == 0 &&
            value != nullptr;
  free(value);
  return ok;
}

void BM_FrameExpandRoundTrips(benchmark::State &state)
{
  const bool ready = fixture().ok;
  BenchAgent agent;
  if (!ready || agent.sock < 0) {
    state.SkipWithError("no agent");
    return;
  }
  qn_request_t req;
  memset(&req, 0, sizeof req);
  req.action = 55;
  snprintf(req.filename, sizeof req.filename, "%s", "$QUARN_TMP/notes");
  for (auto _ : state) {
    for (int i = 0; i < Round_trips; i++) {
      if (!expand_round_trip(agent.sock, req)) {
        state.SkipWithError("expand round trip failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_FrameExpandRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnvironmentRoundTrips(benchmark::State &state)
{
  const bool ready = fixture().ok;
  BenchAgent agent;
  if (!ready || agent.sock < 0) {
    state.SkipWithError("no agent");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < Round_trips; i++) {
      if (!environment_round_trip(agent.sock)) {
        state.SkipWithError("environment round trip failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_EnvironmentRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATE_RATIO("frame action 55 / GET_ENVIRONMENT, 10,000 round trips", "BM_FrameExpandRoundTrips/real_time",
                    "BM_EnvironmentRoundTrips/real_time");

QN_BENCH_MAIN()

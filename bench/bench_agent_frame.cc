// Round trips of the agents' request frame on the real issues_kid over
// loopback: HANDLE_QN_REQUEST_FMT of action 55 (expand a text: the
// acknowledgement, then the text) against GET_ENVIRONMENT (a name, then the
// value) on the same kind of connection, measured in the same run. The frame
// adds its command log per request and nothing more.
#include "agent_bench_rig.h"
#include "bench_ratio.h"
#include "bench_turns.h"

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

// The two requests take turns (bench_turns.h), each on an agent of its
// own: Rounds blocks each, made once by the benchmark that runs first.
const int Rounds = 20;

const qnbench::ProgramClientTurns &turns()
{
  static qnbench::ProgramClientTurns t = [] {
    const bool ready = fixture().ok;
    BenchAgent framed, plain;
    if (!ready || framed.sock < 0 || plain.sock < 0) {
      qnbench::ProgramClientTurns failed;
      failed.failed = "no agent";
      return failed;
    }
    qn_request_t req;
    memset(&req, 0, sizeof req);
    req.action = 55;
    snprintf(req.filename, sizeof req.filename, "%s", "$QUARN_TMP/notes");
    return qnbench::round_trips_in_turns(
        Rounds, Round_trips / Rounds,
        [&](bool measured) { return measured ? expand_round_trip(framed.sock, req) : environment_round_trip(plain.sock); },
        "a round trip failed");
  }();
  return t;
}

void BM_FrameExpandRoundTrips(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_FrameExpandRoundTrips)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EnvironmentRoundTrips(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_EnvironmentRoundTrips)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATE_RATIO("frame action 55 / GET_ENVIRONMENT, 10,000 round trips",
                    "BM_FrameExpandRoundTrips/iterations:20/manual_time",
                    "BM_EnvironmentRoundTrips/iterations:20/manual_time");

QN_BENCH_MAIN()

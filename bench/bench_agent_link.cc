// Round trips of action 55 (expand a text) with the real issues_kid over
// loopback, the way a GUI makes them: qn_socket_do_this sends the request
// and takes the acknowledgement, the text the action sends is read, and the
// answer record reaches a callback through the toolkit's event loop (an
// application context without a display). The baseline makes the same
// requests on a second agent connection of the same kind, written and
// answered directly on the socket, in the same run.
#include "agent_bench_rig.h"
#include "bench_ratio.h"

#include <X11/Intrinsic.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent_link.h"
#include "app_context.h"
#include "client_server.h"
#include "gui_client.h"
#include "qn_daemon.h"
#include "qn_file.h"
#include "qn_host.h"
#include "sock_transfer.h"

namespace {

const int Round_trips = 10000;

using qnbench::agent_program;

// A private installation for the agents. Removed at exit.
qnbench::AgentInstallation &fixture()
{
  static qnbench::AgentInstallation f("qnbench_link");
  return f;
}

// A loopback port free now, as the first one the listener tries.
int free_port()
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0)
    close(s);
  return port;
}

qn_request_t expand_request()
{
  qn_request_t req;
  memset(&req, 0, sizeof req);
  req.action = 55;
  req.response = 1;
  snprintf(req.filename, sizeof req.filename, "%s", "$QUARN_TMP/notes");
  return req;
}

// The agent of the agent link, started once per process.
struct LinkedAgent {
  XtAppContext app = nullptr;
  bool ok = false;

  LinkedAgent()
  {
    if (!fixture().ok)
      return;
    useAltClientIpAddr(1);
    setAltClientIpAddr("127.0.0.1");
    get_ip_addresses("127.0.0.1");
    XtToolkitInitialize();
    app = XtCreateApplicationContext();
    set_app_context(app);
    qn_install_agent_monitor();
    const int base = free_port();
    if (base == 0)
      return;
    const std::string program = agent_program();
    if (qn_fork_socket_daemon(program.c_str(), getenv("QUARN_UNIVERSE_DIR"), ISSUES, base, 0) <= 0)
      return;
    enable_socket_monitor();
    qn_add_socket_monitor();
    ok = true;
  }
};

LinkedAgent &linked()
{
  static LinkedAgent a;
  return a;
}

int Answers = 0;
int Failures = 0;

void on_answer(qn_response_t *)
{
  Answers++;
}

void on_failure(qn_response_t *)
{
  Failures++;
}

// One round trip through the link: the request, the action's text, then
// the answer from the event loop.
bool linked_round_trip(XtAppContext app, qn_request_t *req)
{
  const int before = Answers + Failures;
  qn_socket_do_this(req, on_answer, on_failure);
  char *text = nullptr;
  const bool got_text = qn_recv_null_string(kid_sock(), &text) == 0 && text != nullptr;
  free(text);
  if (!got_text)
    return false;
  while (Answers + Failures == before)
    XtAppProcessEvent(app, XtIMAll);
  return Failures == 0;
}

void BM_LinkExpandRoundTrips(benchmark::State &state)
{
  LinkedAgent &agent = linked();
  if (!agent.ok) {
    state.SkipWithError("no agent");
    return;
  }
  qn_request_t req = expand_request();
  for (auto _ : state) {
    for (int i = 0; i < Round_trips; i++) {
      if (!linked_round_trip(agent.app, &req)) {
        state.SkipWithError("round trip through the link failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_LinkExpandRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

bool direct_round_trip(int sock, const qn_request_t &req)
{
  info_type_t nature;
  int32_t ack = 0;
  char *text = nullptr;
  qn_response_t answer;
  bool ok = send_request(sock, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}) == 0 && send_qn_request(sock, &req) == 0 &&
            qn_recv_num(sock, &nature, &ack) == 0 && ack == 1 && qn_recv_null_string(sock, &text) == 0 &&
            text != nullptr && recv_qn_response(sock, &answer) == 0 && answer.flag == 0;
  free(text);
  return ok;
}

void BM_DirectExpandRoundTrips(benchmark::State &state)
{
  // The real agent on a connection of the benchmark's own, with send
  // buffering on at both ends as in the link.
  const bool ready = fixture().ok;
  qnbench::BenchAgent agent(qnbench::BenchAgent::BUFFER_HERE);
  if (!ready || agent.sock < 0) {
    state.SkipWithError("no agent");
    return;
  }
  const qn_request_t req = expand_request();
  for (auto _ : state) {
    for (int i = 0; i < Round_trips; i++) {
      if (!direct_round_trip(agent.sock, req)) {
        state.SkipWithError("direct round trip failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_DirectExpandRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("action 55 through the agent link / on the socket directly, 10,000 round trips",
               "BM_LinkExpandRoundTrips/real_time", "BM_DirectExpandRoundTrips/real_time");

QN_BENCH_MAIN()

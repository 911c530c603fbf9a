// Round trips of the agents' request frame on the real issues_kid over
// loopback: HANDLE_QN_REQUEST_FMT of action 55 (expand a text: the
// acknowledgement, then the text) against GET_ENVIRONMENT (a name, then the
// value) on the same kind of connection, measured in the same run. The frame
// adds its command log per request and nothing more.
#include "bench_ratio.h"

#include <arpa/inet.h>
#include <libgen.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "client_server.h"
#include "qn_daemon.h"
#include "sock_transfer.h"

namespace {

const int Round_trips = 10000;

// A private installation for the agent. Removed at exit.
struct Fixture {
  std::string root;
  bool ok = false;

  Fixture()
  {
    char tmpl[] = "/tmp/qnbench_frame.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    root = tmpl;
    for (const char *d : {"/home", "/home/bin", "/home/scripts", "/universe", "/license", "/tmp"})
      mkdir((root + d).c_str(), 0700);
    setenv("QUARN_HOME", (root + "/home").c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", (root + "/universe").c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (root + "/license").c_str(), 1);
    setenv("QUARN_TMP", (root + "/tmp").c_str(), 1);
    ok = true;
  }
  ~Fixture()
  {
    std::error_code ec;
    if (!root.empty())
      std::filesystem::remove_all(root, ec);
  }
};

Fixture &fixture()
{
  static Fixture f;
  return f;
}

std::string agent_program()
{
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "issues_kid";
  self[n] = '\0';
  return std::string(dirname(dirname(self))) + "/bin/issues_kid";
}

// The real agent, connected and past the handshake, with send buffering on.
struct Agent {
  pid_t pid = -1;
  int sock = -1;

  Agent()
  {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    std::string prog = agent_program();
    std::string port_word = std::to_string(ntohs(a.sin_port));
    pid = fork();
    if (pid == 0) {
      close(ls);
      execl(prog.c_str(), prog.c_str(), "127.0.0.1", port_word.c_str(), getenv("QUARN_UNIVERSE_DIR"), "0",
            "127.0.0.1", static_cast<char *>(nullptr));
      _exit(127);
    }
    pollfd p{ls, POLLIN, 0};
    int s = poll(&p, 1, 20000) == 1 ? accept(ls, nullptr, nullptr) : -1;
    close(ls);
    info_type_t nature;
    int32_t agent_pid = 0;
    if (s < 0 || qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0) {
      if (s >= 0)
        close(s);
      return;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    send_request(s, request_t{BUFFER_DATA_REQ, 0, 0, 0});
    sock = s;
  }
  ~Agent()
  {
    if (sock >= 0)
      close(sock);
    if (pid > 0)
      waitpid(pid, nullptr, 0);
  }
};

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
  Agent agent;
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
  Agent agent;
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

// Wake-up notices through server_kid: 200 notices (order 26) written over
// the pipe as the central server writes them, each to another of 200
// identified clients and read by it, against 200 bare round trips of the
// same 5600-byte record to a child that answers at once.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_daemon.h"
#include "sock_transfer.h"

namespace {

const int Clients = 200;

// A whole record from a pipe; false at its end.
bool read_whole(int fd, void *buffer, size_t len)
{
  auto *at = static_cast<char *>(buffer);
  while (len > 0) {
    ssize_t n = read(fd, at, len);
    if (n <= 0)
      return false;
    at += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The order pipe to a child and the answer pipe back.
struct PipePair {
  int to = -1, from = -1;
  pid_t pid = 0;
  ~PipePair()
  {
    if (to >= 0)
      close(to);
    if (from >= 0)
      close(from);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Starts the program with the child's ends as its first two arguments,
  // or, without a program, a child that answers every record with 0.
  bool start(const std::string &program)
  {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0)
      return false;
    pid = fork();
    if (pid < 0)
      return false;
    if (pid == 0) {
      close(a[1]);
      close(b[0]);
      if (program.empty()) {
        qn_request_t r;
        int answer = 0;
        while (read_whole(a[0], &r, sizeof r) && write(b[1], &answer, sizeof answer) == sizeof answer) {
        }
        _exit(0);
      }
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string in = std::to_string(a[0]), out = std::to_string(b[1]);
      execl(program.c_str(), "server_kid", in.c_str(), out.c_str(), "NADA", "0", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(a[0]);
    close(b[1]);
    to = a[1];
    from = b[0];
    return true;
  }
  // One record out and its answer back; false when either failed.
  bool round_trip(const qn_request_t &r, int *answer)
  {
    return write_all(to, &r, sizeof r) == static_cast<int>(sizeof r) &&
           read_all(from, answer, sizeof *answer) == static_cast<int>(sizeof *answer);
  }
};

std::string identity_of(int i)
{
  return "benchhost bench Issues " + std::to_string(3000 + i) + " v5.4 0";
}

qn_request_t notice(int i)
{
  qn_request_t r;
  memset(&r, 0, sizeof r);
  r.action = 26;
  snprintf(r.filename, sizeof r.filename, "%s", identity_of(i).c_str());
  r.rev[0] = 'U';
  // The clients are this process's, on loopback.
  r.mode = htonl(INADDR_LOOPBACK);
  r.auto_flag = 1;
  r.option = static_cast<int32_t>(geteuid());
  return r;
}

struct Rig {
  qnbench::ServerBenchRig universe;
  PipePair kid;
  std::vector<int> clients;
  bool ok = false;
  Rig()
  {
    qnbench::write_text(universe.universe + "/Server_status", "QUARN_PORT_NUMBER:\t1\n");
    if (!kid.start(qnbench::programs_dir() + "/server_kid"))
      return;
    int start = universe.port + 50, port = 0;
    if (write_all(kid.to, &start, sizeof start) != static_cast<int>(sizeof start) ||
        read_all(kid.from, &port, sizeof port) != static_cast<int>(sizeof port) || port <= 0)
      return;
    for (int i = 0; i < Clients; i++) {
      int s = qnbench::connect_port(port);
      if (s < 0)
        return;
      clients.push_back(s);
      timeval tv{20, 0};
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      request_t r{};
      r.nature = IDENTIFY;
      info_type_t k;
      int32_t n = 0;
      if (send_request(s, r) != 0 || qn_send_string(s, identity_of(i).c_str()) != 0 || qn_recv_num(s, &k, &n) != 0)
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

Rig &kid_rig()
{
  static Rig r;
  return r;
}

void BM_notices(benchmark::State &state)
{
  Rig &r = kid_rig();
  if (!r.ok) {
    state.SkipWithError("server_kid did not start or a client was not identified");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < Clients; i++) {
      int answer = -1;
      char byte = 0;
      if (!r.kid.round_trip(notice(i), &answer) || answer != 0 || recv(r.clients[i], &byte, 1, 0) != 1 ||
          byte != 'U') {
        state.SkipWithError("a notice did not reach its client");
        return;
      }
    }
  }
}

void BM_bare_pipe(benchmark::State &state)
{
  PipePair child;
  if (!child.start("")) {
    state.SkipWithError("no child");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < Clients; i++) {
      int answer = -1;
      if (!child.round_trip(notice(i), &answer) || answer != 0) {
        state.SkipWithError("a round trip failed");
        return;
      }
    }
  }
}

} // namespace

BENCHMARK(BM_notices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_pipe)->Unit(benchmark::kMillisecond);
QN_BENCH_RATIO("200 notices through server_kid vs 200 bare pipe round trips", "BM_notices", "BM_bare_pipe");
QN_BENCH_MAIN();

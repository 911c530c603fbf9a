// quarn_d serves its tool's requests between its monitoring steps: 10,000
// QUARN_DB_STATUS_REQ round trips from the tool should take at most about
// 1.2 times as long as 10,000 SERVER_TIME round trips to the real central
// server, which the daemon monitors meanwhile.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include <poll.h>

#include "client_server.h"

namespace {

int listen_loopback()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  return fd;
}

int port_of(int fd)
{
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  return ntohs(a.sin_port);
}

int accept_within(int fd, int ms)
{
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1 ? accept(fd, nullptr, nullptr) : -1;
}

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
  pid_t daemon = -1;
  int tool = -1;
  int oob = -1;
  int client = -1;
  bool ok = false;

  Rig()
  {
    rig.make_group("alpha");
    if (!rig.start_lm() || !rig.start_server())
      return;
    client = rig.wait_greeting();
    int requests = listen_loopback(), notices = listen_loopback();
    if (client < 0 || requests < 0 || notices < 0)
      return;
    daemon = fork();
    if (daemon == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      const std::string port = std::to_string(port_of(requests));
      const std::string program = qnbench::programs_dir() + "/quarn_d";
      execl(program.c_str(), "quarn_d", "127.0.0.1", port.c_str(), "0", static_cast<char *>(nullptr));
      _exit(127);
    }
    tool = accept_within(requests, 20000);
    info_type_t nature;
    int32_t pid = 0;
    ok = tool >= 0 && qn_recv_num(tool, &nature, &pid) == 0 && qn_send_num(tool, DATA_RESPONSE, getpid()) == 0 &&
         qn_send_num(tool, DATA_RESPONSE, port_of(notices)) == 0;
    oob = ok ? accept_within(notices, 20000) : -1;
    close(requests);
    close(notices);
    ok = oob >= 0 && send_request(tool, request_t{QUARN_DB_SELECT, 0, 0, 0}) == 0 &&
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
    for (int fd : {tool, oob, client})
      if (fd >= 0)
        close(fd);
    if (daemon > 0) {
      kill(daemon, SIGKILL);
      waitpid(daemon, nullptr, 0);
    }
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

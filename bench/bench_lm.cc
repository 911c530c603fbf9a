// The login manager serves a central server's IDENTIFY/DE_REGISTER pairs
// one request at a time: each pair should cost no more than about twice a
// minimal select-loop server that answers the same items on loopback.
#include "bench_ratio.h"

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

namespace fs = std::filesystem;

namespace {

const int Pairs = 10000;
const char Identity[] = "benchhost user Issues 4242 v5.4 0 9 bench_server";

int connect_to(int port)
{
  for (int tries = 0; tries < 500; tries++) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

int free_port()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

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

struct Peer {
  pid_t pid = -1;
  int port = 0;
  int sock = -1;
  std::string dir;
};

void stop(Peer &p)
{
  if (p.sock >= 0)
    close(p.sock);
  if (p.pid > 0) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
  }
  if (!p.dir.empty())
    fs::remove_all(p.dir);
}

bool greet(Peer &p)
{
  p.sock = connect_to(p.port);
  info_t welcome;
  return p.sock >= 0 && recv_response(p.sock, &welcome) == 0 && welcome.nature == WELCOME_ABOARD;
}

std::string self_dir()
{
  char buf[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? fs::path(std::string(buf, n)).parent_path().string() : ".";
}

// The real login manager, set-user-id in a private installation; as root in
// its own process namespace, where it is the only one.
bool start_lm(Peer &p)
{
  char templ[] = "/tmp/qnbenchlm.XXXXXX";
  if (mkdtemp(templ) == nullptr)
    return false;
  p.dir = templ;
  for (const char *sub : {"home/bin", "license", "tmp", "universe"})
    fs::create_directories(p.dir + "/" + sub);
  const std::string lm = p.dir + "/home/bin/quarn_lm";
  fs::copy_file(self_dir() + "/../bin/quarn_lm", lm);
  chmod(lm.c_str(), 04755);
  p.port = free_port();

  setenv("QUARN_HOME", (p.dir + "/home").c_str(), 1);
  setenv("QUARN_LICENSE_DIR", (p.dir + "/license").c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", (p.dir + "/universe").c_str(), 1);
  setenv("QUARN_TMP", (p.dir + "/tmp").c_str(), 1);
  setenv("QUARN_LM_PORT", std::to_string(p.port).c_str(), 1);
  setenv("QUARN_ALT_LM_SERVER_IP_ADDRS", "127.0.0.1", 1);
  setenv("QUARN_ALTERNATE_HOSTNAME", "localhost", 1);
  setenv("QN_LM_BIN", lm.c_str(), 1);
  const bool ns = geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0;
  // Run directly it detaches; as our child again it is reaped here at the end.
  if (!ns)
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  p.pid = fork();
  if (p.pid == 0) {
    setpgid(0, 0);
    if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    if (ns)
      execl("/usr/bin/unshare", "unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c",
            "\"$QN_LM_BIN\"; exec sleep 86400", static_cast<char *>(nullptr));
    else
      execl(lm.c_str(), lm.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && !fs::exists(p.dir + "/license/License_status"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!greet(p))
    return false;
  if (!ns) {
    // Run directly it detached: end it by the pid it reports.
    int32_t pid = 0;
    info_type_t nature;
    waitpid(p.pid, nullptr, 0);
    if (send_request(p.sock, request_t{GET_PID, 0, 0, 0}) == 0 && qn_recv_num(p.sock, &nature, &pid) == 0)
      p.pid = pid;
  }
  return true;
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

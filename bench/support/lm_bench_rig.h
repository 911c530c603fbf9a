#ifndef QN_BENCH_LM_RIG_H
#define QN_BENCH_LM_RIG_H

// The real login manager for a benchmark: a set-user-id copy in a private
// installation under /tmp, started on a free loopback port (as root in a
// process namespace of its own, where it is the only one), and one greeted
// connection to it; one that does not come up is started again on another
// block of free ports, twice at the most. The installation's variables stay
// set in this process; a prepare step runs after they are set and before
// the start.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "client_server.h"
#include "lm_launch.h"

namespace qnbench {

namespace fs = std::filesystem;

inline int connect_to(int port)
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

inline int free_port()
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

// A login manager (lm) or another server (pid) and a connection to it.
struct Peer {
  pid_t pid = -1;
  int port = 0;
  int sock = -1;
  std::string dir;
  LmLauncher lm;
};

inline void stop(Peer &p)
{
  if (p.sock >= 0)
    close(p.sock);
  p.sock = -1;
  p.lm.stop();
  if (p.pid > 0) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
  }
  if (!p.dir.empty())
    fs::remove_all(p.dir);
}

inline bool greet(Peer &p)
{
  p.sock = connect_to(p.port);
  info_t welcome;
  return p.sock >= 0 && recv_response(p.sock, &welcome) == 0 && welcome.nature == WELCOME_ABOARD;
}

inline std::string self_dir()
{
  char buf[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? fs::path(std::string(buf, n)).parent_path().string() : ".";
}

// The real login manager, set-user-id in a private installation, greeted.
inline bool start_lm(Peer &p, const std::function<bool(const std::string &dir)> &prepare = nullptr)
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
  p.lm = LmLauncher(lm, p.dir + "/license", p.dir);
  p.lm.ports = pick_port_block(0);

  setenv("QUARN_HOME", (p.dir + "/home").c_str(), 1);
  setenv("QUARN_LICENSE_DIR", (p.dir + "/license").c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", (p.dir + "/universe").c_str(), 1);
  setenv("QUARN_TMP", (p.dir + "/tmp").c_str(), 1);
  setenv("QUARN_ALT_LM_SERVER_IP_ADDRS", "127.0.0.1", 1);
  setenv("QUARN_ALTERNATE_HOSTNAME", "localhost", 1);
  if (prepare && !prepare(p.dir))
    return false;
  // Up once it greets a client too.
  return p.lm.start([&p] {
    if (p.sock >= 0)
      close(p.sock);
    p.sock = -1;
    p.port = p.lm.ports.lm;
    return greet(p);
  });
}

} // namespace qnbench

#endif

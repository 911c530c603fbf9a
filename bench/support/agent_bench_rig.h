#ifndef QN_BENCH_AGENT_RIG_H
#define QN_BENCH_AGENT_RIG_H

// The real issues_kid for the agent benchmarks: a private installation for
// it, and the agent started on a loopback connection of the benchmark's own,
// past the handshake, with send buffering asked of it.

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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "client_server.h"
#include "loopback_link.h"
#include "qn_file.h"
#include "sock_transfer.h"

namespace qnbench {

// A private installation under /tmp (home, universe, licence and temporary
// directories, and the extra ones named), its variables set in this
// process. Removed at exit.
struct AgentInstallation {
  std::string root;
  bool ok = false;

  AgentInstallation(const char *name, std::initializer_list<const char *> extra = {})
  {
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
      return;
    root = tmpl;
    for (const char *d : {"/home", "/home/bin", "/home/scripts", "/universe", "/license", "/tmp"})
      mkdir((root + d).c_str(), 0700);
    for (const char *d : extra)
      mkdir((root + d).c_str(), 0700);
    setenv("QUARN_HOME", (root + "/home").c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", (root + "/universe").c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (root + "/license").c_str(), 1);
    setenv("QUARN_TMP", (root + "/tmp").c_str(), 1);
    ok = true;
  }
  ~AgentInstallation()
  {
    std::error_code ec;
    if (!root.empty())
      std::filesystem::remove_all(root, ec);
  }
  AgentInstallation(const AgentInstallation &) = delete;
  AgentInstallation &operator=(const AgentInstallation &) = delete;
};

// The agent program beside this benchmark's build.
inline std::string agent_program()
{
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "issues_kid";
  self[n] = '\0';
  return std::string(dirname(dirname(self))) + "/bin/issues_kid";
}

// The connection made to the listener within ms milliseconds, sent without
// delay; -1 when none came. The listener is closed.
inline int accept_within(int ls, int ms)
{
  pollfd p{ls, POLLIN, 0};
  int s = poll(&p, 1, ms) == 1 ? accept(ls, nullptr, nullptr) : -1;
  close(ls);
  if (s >= 0) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return s;
}

// The real agent, connected and past the handshake, asked to buffer what it
// sends. The options add this side's send buffering (as a GUI has it) and
// the connection made the process's agent socket, both undone at the end.
struct BenchAgent {
  enum { BUFFER_HERE = 1, AS_KID_SOCKET = 2 };
  pid_t pid = -1;
  int sock = -1;

  explicit BenchAgent(int options = 0) : options_(options)
  {
    int port = 0;
    int ls = listen_loopback(&port);
    if (ls < 0)
      return;
    std::string prog = agent_program();
    std::string port_word = std::to_string(port);
    pid = fork();
    if (pid == 0) {
      close(ls);
      execl(prog.c_str(), prog.c_str(), "127.0.0.1", port_word.c_str(), getenv("QUARN_UNIVERSE_DIR"), "0",
            "127.0.0.1", static_cast<char *>(nullptr));
      _exit(127);
    }
    int s = accept_within(ls, 20000);
    info_type_t nature;
    int32_t agent_pid = 0;
    if (s < 0 || qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0) {
      if (s >= 0)
        close(s);
      return;
    }
    send_request(s, request_t{BUFFER_DATA_REQ, 0, 0, 0});
    if (options_ & BUFFER_HERE)
      buffer_send_data_enable();
    if (options_ & AS_KID_SOCKET)
      set_kid_socket(s);
    sock = s;
  }
  ~BenchAgent()
  {
    if (sock >= 0 && (options_ & BUFFER_HERE))
      buffer_send_data_disable();
    if (sock >= 0 && (options_ & AS_KID_SOCKET))
      set_kid_socket(0);
    if (sock >= 0)
      close(sock);
    if (pid > 0)
      waitpid(pid, nullptr, 0);
  }
  BenchAgent(const BenchAgent &) = delete;
  BenchAgent &operator=(const BenchAgent &) = delete;

 private:
  int options_;
};

} // namespace qnbench

#endif

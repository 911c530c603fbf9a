#ifndef KID_DRIVER_H
#define KID_DRIVER_H

// server_kid driven as the central server drives it: two pipes, the start
// port in, the bound port out, then orders. It runs in its own process group
// (with the daemons it starts), its output goes to files of a private
// directory, and it is stopped by pid at the end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "owner_reaper.h"
#include "qn_daemon.h"
#include "qn_test_support.h"

namespace qntest {

class KidDriver {
 public:
  // workdir: the directory it starts in ("" keeps the test's).
  explicit KidDriver(const Env &env, const std::string &workdir = "")
  {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0)
      return;
    std::vector<std::string> args{bin("server_kid"), std::to_string(a[0]), std::to_string(b[1]), "NADA", "0"};
    std::vector<std::string> envs = with_owner_mark(env.entries());
    std::string out = dir_.file("out"), err = dir_.file("err");
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      close(a[1]);
      close(b[0]);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      if (!workdir.empty() && chdir(workdir.c_str()) != 0)
        _exit(126);
      std::vector<char *> argv, envp;
      for (auto &s : args)
        argv.push_back(s.data());
      argv.push_back(nullptr);
      for (auto &s : envs)
        envp.push_back(s.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(a[0]);
    close(b[1]);
    to_kid_ = a[1];
    from_kid_ = b[0];
  }
  ~KidDriver()
  {
    if (pid_ > 0 && !reaped_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(to_kid_);
    close(from_kid_);
  }
  KidDriver(const KidDriver &) = delete;
  KidDriver &operator=(const KidDriver &) = delete;

  pid_t pid() const { return pid_; }
  bool send_int(int v) { return write(to_kid_, &v, sizeof v) == sizeof v; }
  // The helper's four-byte answer, or -99999 when none came in time.
  int recv_int(int timeout_ms = 20000)
  {
    pollfd p{from_kid_, POLLIN, 0};
    int v = -99999;
    if (poll(&p, 1, timeout_ms) != 1 || read(from_kid_, &v, sizeof v) != sizeof v)
      v = -99999;
    return v;
  }
  bool order(const qn_request_t &r) { return write(to_kid_, &r, sizeof r) == sizeof r; }
  // Order 45: count daemons from the port for the server at
  // 127.0.0.1:server_port; true when answered.
  bool start_daemons(int count, int port, int server_port)
  {
    qn_request_t r;
    memset(&r, 0, sizeof r);
    r.action = 45;
    r.option = count;
    snprintf(r.title, sizeof r.title, "127.0.0.1");
    r.auto_flag = server_port;
    r.is_binary = port;
    return order(r) && recv_int() != -99999;
  }
  void close_orders()
  {
    close(to_kid_);
    to_kid_ = -1;
  }
  // Exit status after the end, -1 when it did not end in time.
  int wait_exit()
  {
    bool ended = wait_until([this] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, 20000, 10);
    if (!ended)
      return -1;
    reaped_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  std::string err() const { return read_file(dir_.file("err")); }

 private:
  TempDir dir_{"qnkid"};
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int to_kid_ = -1;
  int from_kid_ = -1;
};

// A notice order (26) as the central server writes it: the client's
// identity and the byte, and the client's server connection as the server
// knows it: the address it came from, whether that is this host, and then
// the account the kernel names for it. By default a client of this process
// on loopback.
inline qn_request_t kid_notice(const std::string &identity, char byte, const char *from = "127.0.0.1",
                               long uid = static_cast<long>(geteuid()), bool local = true)
{
  qn_request_t r;
  memset(&r, 0, sizeof r);
  r.action = 26;
  snprintf(r.filename, sizeof r.filename, "%s", identity.c_str());
  r.rev[0] = byte;
  in_addr a{};
  inet_pton(AF_INET, from, &a);
  r.mode = a.s_addr;
  r.auto_flag = local ? 1 : 0;
  r.option = static_cast<int32_t>(uid);
  return r;
}

} // namespace qntest

#endif

#ifndef QN_BENCH_LM_LAUNCH_H
#define QN_BENCH_LM_LAUNCH_H

// Starting the real login manager for the benchmark rigs: as root in a
// private process namespace (a login manager of another run or test on this
// host would otherwise make it refuse to start as a second instance), else
// directly. It has come up once its status file names its port and it runs;
// one that has not within 20 s is ended and started again on another block
// of free ports, twice at the most.

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_spawn.h"

namespace qnbench {

// Whether nothing holds the loopback port: a bind without SO_REUSEADDR
// fails also over a connection of an earlier run that lingers.
inline bool loopback_port_free(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The ports of one start: a block of 64 below the usual range of outgoing
// ports and apart from the tests' ports, whose central-server ports (the
// first two) and login-manager port are free now; a block another run holds
// is passed over. QUARN_PORT and QUARN_LM_PORT are set to them.
struct PortBlock {
  int server = 0;
  int lm = 0;
};

inline PortBlock pick_port_block(unsigned salt)
{
  std::mt19937 gen(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)) ^ salt);
  PortBlock b;
  for (int tries = 0; tries < 100; tries++) {
    b.server = 10000 + static_cast<int>(gen() % 150) * 64;
    b.lm = b.server + 40;
    if (loopback_port_free(b.server) && loopback_port_free(b.server + 1) && loopback_port_free(b.lm))
      break;
  }
  setenv("QUARN_PORT", std::to_string(b.server).c_str(), 1);
  setenv("QUARN_LM_PORT", std::to_string(b.lm).c_str(), 1);
  return b;
}

class LmLauncher {
 public:
  LmLauncher() = default;
  // The set-user-id copy to run, the licence directory it writes its status
  // into and the directory it runs in.
  LmLauncher(std::string lm_bin, std::string license_dir, std::string work_dir)
      : lm_bin_(std::move(lm_bin)), status_(std::move(license_dir) + "/License_status"),
        work_dir_(std::move(work_dir))
  {
  }
  LmLauncher(const LmLauncher &) = delete;
  LmLauncher &operator=(const LmLauncher &) = delete;
  LmLauncher(LmLauncher &&other) noexcept { *this = std::move(other); }
  LmLauncher &operator=(LmLauncher &&other) noexcept
  {
    lm_bin_ = std::move(other.lm_bin_);
    status_ = std::move(other.status_);
    work_dir_ = std::move(other.work_dir_);
    ports = other.ports;
    launcher_ = other.launcher_;
    other.launcher_ = 0;
    return *this;
  }

  // Starts it on the ports picked (a block of free ones when none is),
  // and again on another block while it does not come up or up_too (a
  // first exchange with it, say) fails.
  bool start(const std::function<bool()> &up_too = nullptr)
  {
    for (int attempt = 0; attempt < 3; attempt++) {
      if (attempt > 0) {
        stop();
        std::error_code ec;
        std::filesystem::remove(status_, ec);
      }
      if (attempt > 0 || ports.lm == 0)
        ports = pick_port_block(static_cast<unsigned>(ports.server));
      if (start_once() && (!up_too || up_too()))
        return true;
    }
    return false;
  }

  // Ends the login manager and its namespace; nothing when none runs.
  void stop()
  {
    const pid_t lm = find();
    if (lm > 0) {
      kill(lm, SIGKILL);
      // Reaped here when it is ours; at once "not a child" otherwise.
      waitpid(lm, nullptr, 0);
    }
    if (launcher_ > 0) {
      // Ending the launcher ends its namespace and all in it (--kill-child).
      kill(launcher_, SIGKILL);
      waitpid(launcher_, nullptr, 0);
      launcher_ = 0;
    }
  }

  // The running login manager of this copy, 0 when none.
  pid_t find() const
  {
    pid_t found = 0;
    DIR *d = opendir("/proc");
    while (struct dirent *e = d ? readdir(d) : nullptr) {
      int pid = atoi(e->d_name);
      if (pid <= 0)
        continue;
      char buf[4096];
      ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)) == lm_bin_)
        found = pid;
    }
    if (d)
      closedir(d);
    return found;
  }

  PortBlock ports;

 private:
  bool start_once()
  {
    const bool ns = geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0;
    // Run directly it detaches: as our child again it is reaped at the end.
    if (!ns)
      prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Named through a variable, so that the shell's command line does not
    // count as a login manager.
    setenv("QN_LM_BIN", lm_bin_.c_str(), 1);
    const pid_t child =
        ns ? spawn_quiet({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c",
                          "\"$QN_LM_BIN\"; exec sleep 86400"},
                         work_dir_)
           : spawn_quiet({lm_bin_}, work_dir_);
    if (ns)
      launcher_ = child;
    else if (child > 0)
      waitpid(child, nullptr, 0);
    // Up once its status names the port it listens on (a busy one sends
    // it to a later one) and it runs.
    auto ready = [&] {
      std::ifstream f(status_, std::ios::binary);
      std::stringstream text;
      text << f.rdbuf();
      const std::string status = text.str();
      const size_t at = status.find("QUARN_PORT_NUMBER:\t");
      if (at == std::string::npos || find() <= 0)
        return false;
      ports.lm = atoi(status.c_str() + at + strlen("QUARN_PORT_NUMBER:\t"));
      setenv("QUARN_LM_PORT", std::to_string(ports.lm).c_str(), 1);
      return true;
    };
    // A loaded machine may take a while to start it.
    for (int i = 0; i < 2000; i++) {
      if (ready())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
  }

  std::string lm_bin_, status_, work_dir_;
  pid_t launcher_ = 0;
};

} // namespace qnbench

#endif

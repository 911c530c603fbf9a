#ifndef BENCH_XVFB_H
#define BENCH_XVFB_H

// An X display of the benchmark's own: Xvfb on a display number it picks
// itself (-displayfd), stopped by its pid when the object goes. No window
// manager: the benchmarks measure the program's own X traffic.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qnbench {

class BenchXvfb {
 public:
  BenchXvfb()
  {
    // On a loaded machine Xvfb now and then fails its own start (its
    // keymap) and ends: another one is started, a few times at most.
    for (int attempt = 0; attempt < 4 && name_.empty(); attempt++)
      if (!start() && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
  }

 private:
  bool start()
  {
    int fds[2];
    if (pipe(fds) != 0)
      return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      dup2(fds[1], 3);
      for (int fd = 4; fd < 1024; fd++)
        close(fd);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    // Xvfb writes its display number once it accepts clients.
    for (int waited = 0; waited < 10000 && number.find('\n') == std::string::npos; waited += 100) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0)
        break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos)
      name_ = ":" + number.substr(0, number.find('\n'));
    return !name_.empty();
  }

 public:
  ~BenchXvfb()
  {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    for (int waited = 0; waited < 2000; waited += 5) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        return;
      usleep(5000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BenchXvfb(const BenchXvfb &) = delete;
  BenchXvfb &operator=(const BenchXvfb &) = delete;

  // ":N", or "" when Xvfb did not start.
  const std::string &name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

} // namespace qnbench

#endif

#ifndef QN_BENCH_QUARN_D_TOOL_H
#define QN_BENCH_QUARN_D_TOOL_H

// quarn_d started with the benchmark as its administration tool: the daemon
// connects to a listener of the benchmark, the two greet each other, and it
// connects to a second listener for its notices. Killed at the end.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "loopback_link.h"

namespace qnbench {

struct QuarnDTool {
  pid_t daemon = -1;
  // Requests and their answers.
  int tool = -1;
  // The daemon's notices.
  int oob = -1;

  QuarnDTool() = default;
  QuarnDTool(const QuarnDTool &) = delete;
  QuarnDTool &operator=(const QuarnDTool &) = delete;
  ~QuarnDTool() { stop(); }

  // Runs the program (its output thrown away), told the first listener's
  // port; greet(tool, notice_port) makes the greeting on the tool
  // connection, which tells the daemon where to send its notices. False
  // when a step failed.
  bool start(const std::string &program, const std::function<bool(int tool, int notice_port)> &greet)
  {
    int requests_port = 0, notices_port = 0;
    const int requests = listen_loopback(&requests_port), notices = listen_loopback(&notices_port);
    if (requests >= 0 && notices >= 0) {
      daemon = fork();
      if (daemon == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        const std::string port = std::to_string(requests_port);
        execl(program.c_str(), "quarn_d", "127.0.0.1", port.c_str(), "0", static_cast<char *>(nullptr));
        _exit(127);
      }
      tool = accept_within(requests, 20000);
      oob = tool >= 0 && greet(tool, notices_port) ? accept_within(notices, 20000) : -1;
    }
    for (int fd : {requests, notices})
      if (fd >= 0)
        close(fd);
    return oob >= 0;
  }

  void stop()
  {
    for (int *fd : {&tool, &oob})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
    if (daemon > 0) {
      kill(daemon, SIGKILL);
      waitpid(daemon, nullptr, 0);
      daemon = -1;
    }
  }

 private:
  static int accept_within(int fd, int ms)
  {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1 ? accept(fd, nullptr, nullptr) : -1;
  }
};

} // namespace qnbench

#endif

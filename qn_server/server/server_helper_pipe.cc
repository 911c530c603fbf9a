// The server's side of its helper process server_kid: starting it with two
// pipes, the start-port exchange, and the one call through which every
// later order reaches it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "qn_diag.h"
#include "qn_server.h"
#include "server_startup.h"
#include "sock_transfer.h"

int Kid_pid = 0;

namespace {

int io_pipe_in = -1;   // answers from server_kid
int io_pipe_out = -1;  // orders to server_kid
// Set once a transfer with the helper failed: the helper is gone for good.
int Kid_gone = 0;
// Set while the exit handlers run: a failure then must not exit again.
int In_exit = 0;
int Order_pipe_keep = -1;

// How long the start-port answer may take.
const int Port_answer_wait_ms = 30000;
// How long an order may wait for the helper; past it the order counts as
// failed and its answer, when it comes, is passed over.
const int Order_wait_seconds = 10;
int Answers_owed = 0;

// Reads one answer within the limit in force: 0, 1 none came in time,
// -1 the pipe is broken.
int read_answer(int *answer)
{
  if (qn_wait_ready(io_pipe_in, POLLIN) != 0)
    return 1;
  return read_all(io_pipe_in, answer, sizeof *answer) == static_cast<int>(sizeof *answer) ? 0 : -1;
}

// Collects the late answers already there: 0 none is owed now, 1 the
// helper still owes one, -1 the pipe is broken.
int collect_late_answers()
{
  while (Answers_owed > 0) {
    struct pollfd p = {io_pipe_in, POLLIN, 0};
    if (poll(&p, 1, 0) != 1)
      return 1;
    int late = 0;
    if (read_all(io_pipe_in, &late, sizeof late) != static_cast<int>(sizeof late))
      return -1;
    Answers_owed--;
  }
  return 0;
}


} // namespace

void kill_the_kid()
{
  In_exit = 1;
  if (Kid_pid > 0)
    kill(Kid_pid, SIGKILL);
}

int qn_fork_daemon(const char *prog, int, const char *universe, int debug_flag)
{
  int a[2], b[2];
  if (pipe2(a, O_CLOEXEC) != 0) {
    eperror("qn_fork_daemon(): pipe");
    return -1;
  }
  if (pipe2(b, O_CLOEXEC) != 0) {
    eperror("qn_fork_daemon(): pipe");
    close(a[0]);
    close(a[1]);
    return -1;
  }
  std::string in_fd = std::to_string(a[0]);
  std::string out_fd = std::to_string(b[1]);
  std::string dbg = std::to_string(debug_flag);
  std::string name = prog;
  std::string univ = universe;
  char *args[] = {name.data(), in_fd.data(), out_fd.data(), univ.data(), dbg.data(), nullptr};

  pid_t pid = fork();
  if (pid < 0) {
    eprintf("Oh, oh, fork failed.  Exiting...\n");
    close(a[0]);
    close(a[1]);
    close(b[0]);
    close(b[1]);
    eperror("FORK FAILED");
    return -1;
  }
  if (pid == 0) {
    for (int sig = 1; sig <= 64; sig++)
      signal(sig, SIG_DFL);
    // The helper's own ends survive the exec.
    fcntl(a[0], F_SETFD, 0);
    fcntl(b[1], F_SETFD, 0);
    execvp(prog, args);
    if (errno == ENOENT)
      cprintf("+++ execvp... '%s' command not found\n", prog);
    else
      eperror(prog);
    kill(getppid(), SIGKILL);
    _exit(SERVER_EXIT_FATAL);
  }
  // The read end of the order pipe stays open here as well: an order to a
  // helper that has gone still fits into the pipe, and the loss shows as the
  // missing answer.
  Order_pipe_keep = a[0];
  close(b[1]);
  Kid_pid = pid;
  atexit(kill_the_kid);
  io_pipe_in = b[0];
  io_pipe_out = a[1];
  return pid;
}

int kid_port_exchange(int first_port)
{
  if (write_all(io_pipe_out, &first_port, sizeof first_port) != static_cast<int>(sizeof first_port))
    return -1;
  struct pollfd p = {io_pipe_in, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, Port_answer_wait_ms);
  } while (r < 0 && errno == EINTR);
  if (r != 1)
    return -1;
  int port = 0;
  if (read_all(io_pipe_in, &port, sizeof port) != static_cast<int>(sizeof port) || port <= 0)
    return -1;
  return port;
}

int qn_do_this_now(qn_request_t *req)
{
  if (Kid_gone)
    return -1;
  // A helper still busy with an order that ran out of time fails the
  // next ones at once, so that no request waits for it twice.
  switch (collect_late_answers()) {
  case 1:
    dprintf("qn_do_this_now(): server_kid is still busy; order %d failed\n", req->action);
    return -1;
  case -1:
    Kid_gone = 1;
    eprintf("qn_do_this_now(): error receiving okay.\n");
    if (In_exit)
      return -1;
    exit(SERVER_EXIT_FAILURE);
  default:
    break;
  }
  qn_wait_limit limit(Order_wait_seconds);
  dprintf("qn_do_this_now: 1\n");
  if (write_all(io_pipe_out, req, sizeof *req) != static_cast<int>(sizeof *req)) {
    Kid_gone = 1;
    eprintf("qn_do_this_now(), error sending\n");
    if (In_exit)
      return -1;
    exit(SERVER_EXIT_FAILURE);
  }
  dprintf("qn_do_this_now: 2\n");
  int answer = 0;
  int got = read_answer(&answer);
  if (got > 0) {
    Answers_owed++;
    eprintf("qn_do_this_now(): no answer from server_kid within %d s; order %d failed, and the orders after it "
            "until it answers\n",
            Order_wait_seconds, req->action);
    return -1;
  }
  if (got < 0) {
    Kid_gone = 1;
    eprintf("qn_do_this_now(): error receiving okay.\n");
    if (In_exit)
      return -1;
    exit(SERVER_EXIT_FAILURE);
  }
  dprintf("qn_do_this_now: 3\n");
  return answer;
}

void helper_exit_started()
{
  In_exit = 1;
}

int kid_answer_fd()
{
  return Kid_gone ? -1 : io_pipe_in;
}

void kid_answer_readable()
{
  // Between orders the helper has nothing to say but the late answer of an
  // order that ran out of time: its answer pipe turns readable with that,
  // when it has ended, or with bytes nobody asked for. The late answer is
  // taken as such, or the next orders would wait for it forever.
  if (Answers_owed > 0) {
    if (collect_late_answers() >= 0)
      return;
  } else {
    char stray[64];
    ssize_t n;
    do {
      n = read(io_pipe_in, stray, sizeof stray);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      eprintf("%s: %d bytes from server_kid outside an order dropped\n", My_name, static_cast<int>(n));
      return;
    }
  }
  Kid_gone = 1;
  eprintf("%s: server_kid has ended; the server stops.\n", My_name);
  // Already collected, or collected here: nothing of that pid is ours to
  // kill on the way out.
  if (Kid_pid > 0 && waitpid(Kid_pid, nullptr, WNOHANG) != 0)
    Kid_pid = 0;
  exit(SERVER_EXIT_FAILURE);
}

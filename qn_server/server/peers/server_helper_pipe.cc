// The server's side of its helper process server_kid: starting it with two
// pipes, the start-port exchange, and the one call through which every
// later order reaches it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "qn_diag.h"
#include "server_exits.h"
#include "server_helper_pipe.h"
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

// Orders whose answers have not come yet, oldest first: notices the loop
// goes on from, and orders that ran out of time.
struct owed_order {
  int action = 0;
  long long due_ms = 0;
  bool overdue = false;
};
std::deque<owed_order> Owed;
// Notices handed over and not answered yet, at most: fewer than a pipe's
// smallest buffer (64 KiB) holds of 5600-byte orders.
const size_t Notices_in_flight = 8;

long long now_ms()
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The oldest owed order past its time is reported once; the orders after
// it fail until it answers. Whether one is past its time.
bool note_overdue()
{
  if (Owed.empty())
    return false;
  owed_order &o = Owed.front();
  if (!o.overdue && now_ms() >= o.due_ms) {
    o.overdue = true;
    eprintf("qn_do_this_now(): no answer from server_kid within %d s; order %d failed, and the orders after it "
            "until it answers\n",
            Order_wait_seconds, o.action);
  }
  return o.overdue;
}

// Waits for one answer until due_ms (no wait when it has passed): 0, 1 none
// came in time, -1 the pipe is broken.
int read_answer_until(long long due_ms, int *answer)
{
  struct pollfd p = {io_pipe_in, POLLIN, 0};
  int r;
  do {
    long long left = due_ms - now_ms();
    r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
  } while (r < 0 && errno == EINTR);
  if (r != 1)
    return 1;
  return read_all(io_pipe_in, answer, sizeof *answer) == static_cast<int>(sizeof *answer) ? 0 : -1;
}

// Collects the answers of owed orders, oldest first, until at most keep
// are owed: those already there, or with wait each one until its order's
// time is up. 0 done, 1 the helper still owes more, -1 the pipe is broken.
int collect_answers(bool wait, size_t keep = 0)
{
  while (Owed.size() > keep) {
    const owed_order &o = Owed.front();
    int answer = 0;
    int got = read_answer_until(wait && !o.overdue ? o.due_ms : 0, &answer);
    if (got < 0)
      return -1;
    if (got > 0) {
      note_overdue();
      return 1;
    }
    Owed.pop_front();
  }
  return 0;
}

// The pipe to the helper broke: the server ends, unless it already is
// ending. -1.
int helper_lost(const char *what)
{
  Kid_gone = 1;
  eprintf("qn_do_this_now(): %s\n", what);
  if (In_exit)
    return -1;
  exit(SERVER_EXIT_FAILURE);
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
  // The answers owed come first, each within its order's time; a helper
  // still busy with an order that ran out of time fails the next ones at
  // once, so that no request waits for it twice.
  switch (collect_answers(true)) {
  case 1:
    dprintf("qn_do_this_now(): server_kid is still busy; order %d failed\n", req->action);
    return -1;
  case -1:
    return helper_lost("error receiving okay.");
  default:
    break;
  }
  dprintf("qn_do_this_now: 1\n");
  long long due = now_ms() + Order_wait_seconds * 1000LL;
  if (write_all(io_pipe_out, req, sizeof *req) != static_cast<int>(sizeof *req))
    return helper_lost("error sending");
  dprintf("qn_do_this_now: 2\n");
  int answer = 0;
  int got = read_answer_until(due, &answer);
  if (got > 0) {
    Owed.push_back({req->action, due, false});
    note_overdue();
    return -1;
  }
  if (got < 0)
    return helper_lost("error receiving okay.");
  dprintf("qn_do_this_now: 3\n");
  return answer;
}

int qn_send_notice(qn_request_t *req)
{
  // On the way out every notice is delivered before the helper is stopped.
  if (In_exit)
    return qn_do_this_now(req);
  if (Kid_gone)
    return -1;
  int r = collect_answers(false);
  if (r < 0)
    return helper_lost("error receiving okay.");
  if (r > 0 && note_overdue()) {
    dprintf("qn_do_this_now(): server_kid is still busy; order %d failed\n", req->action);
    return -1;
  }
  // The pipe holds a few orders: past them the oldest answers are waited
  // for, each within its order's time, so that a helper that takes none
  // never blocks the server on a full pipe.
  r = collect_answers(true, Notices_in_flight - 1);
  if (r < 0)
    return helper_lost("error receiving okay.");
  if (r > 0) {
    dprintf("qn_do_this_now(): server_kid is still busy; order %d failed\n", req->action);
    return -1;
  }
  long long due = now_ms() + Order_wait_seconds * 1000LL;
  if (write_all(io_pipe_out, req, sizeof *req) != static_cast<int>(sizeof *req))
    return helper_lost("error sending");
  Owed.push_back({req->action, due, false});
  return 0;
}

int kid_wait_seconds(int seconds)
{
  if (Owed.empty() || Owed.front().overdue)
    return seconds;
  long long left = Owed.front().due_ms - now_ms();
  int due = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
  return due < seconds ? due : seconds;
}

void check_kid_orders()
{
  note_overdue();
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
  if (!Owed.empty()) {
    if (collect_answers(false) >= 0)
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

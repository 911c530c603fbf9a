// Removals handed to a child process that removes them in turn.
#include "later_removal.h"
#include "qn_write_whole.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

// How long finish_removals waits for the remover before it removes the
// rest itself, in milliseconds.
const int Finish_wait = 10000;

struct removals {
  // Handed over and not yet acknowledged, in the order given.
  std::deque<std::string> waiting;
  // This process's end of the remover's connection; -1 when none.
  int fd = -1;
  // The process that defers; 0 while none does.
  pid_t owner = 0;
};

// Never destroyed: the exit handler runs while static objects go.
removals &state()
{
  static removals *r = new removals;
  return *r;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
  remove(path);
  return 0;
}

// A file, or a directory with its whole tree.
void remove_path(const std::string &path)
{
  if (unlink(path.c_str()) != 0 && errno == EISDIR)
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool deferring()
{
  return state().owner != 0 && state().owner == getpid() && state().fd >= 0;
}

// The remover: reads zero-ended paths, removes each and answers one byte
// per path; ends when the connection ends (its parent closed it or ended).
[[noreturn]] void remover(int fd)
{
  std::string path;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      _exit(0);
    // One byte for each path removed, sent together.
    std::string done;
    for (ssize_t i = 0; i < n; i++) {
      if (buf[i] != '\0') {
        path += buf[i];
        continue;
      }
      remove_path(path);
      path.clear();
      done += '\1';
    }
    if (!qn_write_whole(fd, done))
      _exit(0);
  }
}

// The remover ended: what it had not acknowledged is removed here.
void remover_gone()
{
  removals &r = state();
  close(r.fd);
  r.fd = -1;
  while (!r.waiting.empty()) {
    remove_path(r.waiting.front());
    r.waiting.pop_front();
  }
}

// Takes the remover's acknowledgements; wait_ms < 0 waits for none.
void take_acks(int wait_ms)
{
  removals &r = state();
  while (r.fd >= 0 && !r.waiting.empty()) {
    struct pollfd p = {r.fd, POLLIN, 0};
    int ready = poll(&p, 1, wait_ms < 0 ? 0 : wait_ms);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      if (wait_ms >= 0)
        remover_gone();
      return;
    }
    char acks[512];
    ssize_t n = recv(r.fd, acks, sizeof acks, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0) {
      remover_gone();
      return;
    }
    for (ssize_t i = 0; i < n && !r.waiting.empty(); i++)
      r.waiting.pop_front();
  }
}

bool send_all(int fd, const char *data, size_t size)
{
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace

void defer_removals()
{
  removals &r = state();
  if (r.owner == getpid())
    return;
  // A forked child that defers starts with nothing of its parent's.
  r.waiting.clear();
  if (r.fd >= 0)
    close(r.fd);
  r.fd = -1;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Nothing of the parent's stays open here but the standard descriptors.
    if (sv[1] != 3) {
      dup2(sv[1], 3);
      sv[1] = 3;
    }
    close_range(4, ~0U, 0);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Told apart from its parent by whoever looks for the program by name.
    prctl(PR_SET_NAME, "qn_remover");
    if (getppid() != parent)
      _exit(0);
    remover(sv[1]);
  }
  close(sv[1]);
  if (pid < 0) {
    close(sv[0]);
    return;
  }
  if (r.owner == 0)
    atexit(finish_removals);
  r.fd = sv[0];
  r.owner = parent;
}

void remove_later(const std::string &path)
{
  if (!deferring()) {
    remove_path(path);
    return;
  }
  removals &r = state();
  take_acks(-1);
  r.waiting.push_back(path);
  if (!send_all(r.fd, path.c_str(), path.size() + 1))
    remover_gone();
}

size_t removals_waiting()
{
  if (!deferring())
    return 0;
  take_acks(-1);
  return state().waiting.size();
}

void finish_removals()
{
  if (!deferring())
    return;
  take_acks(Finish_wait);
}

/*
 * Records the parent's pid and, on Linux, has its death raise SIGUSR2, whose handler writes a byte
 * into a pipe. A select loop watches the read end, drains it and asks qn_parent_gone(), where the
 * comparison of pids decides.
 */
#include "qn_parent_watch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

pid_t Parent_pid = 0;
int Wake_pipe[2] = {-1, -1};

// Only wakes the loop; the loop then asks qn_parent_gone().
void parent_death_catcher(int)
{
  // write may change errno, which the interrupted code could be about to test.
  int saved = errno;
  if (Wake_pipe[1] >= 0) {
    char byte = 1;
    (void)!write(Wake_pipe[1], &byte, 1);
  }
  errno = saved;
}

} // namespace

void qn_watch_parent()
{
  Parent_pid = getppid();
#ifdef __linux__
  if (Wake_pipe[0] < 0)
    qn_wake_pipe(Wake_pipe);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = parent_death_catcher;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGUSR2);
  // Gone already before the kernel was asked to tell.
  if (getppid() != Parent_pid)
    parent_death_catcher(SIGUSR2);
#endif
}

int qn_parent_gone()
{
  return Parent_pid != 0 && getppid() != Parent_pid;
}

int qn_parent_watch_fd()
{
  return Wake_pipe[0];
}

int qn_wake_pipe(int fds[2])
{
  if (pipe(fds) != 0) {
    fds[0] = fds[1] = -1;
    return -1;
  }
  for (int i = 0; i < 2; i++) {
    fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    // Non-blocking, so a full pipe cannot stall the handler and qn_drain_wake stops at an empty
    // one.
    fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
  }
  return 0;
}

void qn_drain_wake(int fd)
{
  if (fd < 0)
    return;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

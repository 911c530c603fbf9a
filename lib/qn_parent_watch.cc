/*
 * Lets a process notice that its parent has exited: qn_watch_parent() records the parent's pid,
 * and qn_parent_gone() compares it with the current one, answering 0 until a pid is recorded.
 */
#include "qn_parent_watch.h"

#include <csignal>
#include <cstring>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

pid_t Parent_pid = 0;

// Only interrupts the wait; the loop then asks qn_parent_gone().
void parent_death_catcher(int) {}

} // namespace

void qn_watch_parent()
{
  Parent_pid = getppid();
#ifdef __linux__
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = parent_death_catcher;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGUSR2);
#endif
}

int qn_parent_gone()
{
  return Parent_pid != 0 && getppid() != Parent_pid;
}

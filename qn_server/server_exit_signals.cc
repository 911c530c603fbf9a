// The central server's own handling of the signals that end or disturb it.
// The handler only notes the signal and wakes the loop through a pipe; the
// loop prints the lines and exits, so exit handlers never run inside a
// signal handler.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_server.h"
#include "server_startup.h"

namespace {

volatile sig_atomic_t Pending[NSIG];
int Wake_pipe[2] = {-1, -1};

void note_signal(int sig)
{
  int saved = errno;
  if (sig > 0 && sig < NSIG)
    Pending[sig] = 1;
  if (Wake_pipe[1] >= 0) {
    char byte = static_cast<char>(sig);
    if (write(Wake_pipe[1], &byte, 1) < 0) {
      // a full pipe already wakes the loop
    }
  }
  errno = saved;
}

} // namespace

void install_server_signals()
{
  if (Wake_pipe[0] < 0 && pipe(Wake_pipe) == 0) {
    for (int fd : Wake_pipe) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  static const int sigs[] = {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM};
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int s : sigs)
    sigaction(s, &sa, nullptr);
}

int server_signal_fd()
{
  return Wake_pipe[0];
}

void act_on_signals()
{
  if (Wake_pipe[0] >= 0) {
    char drain[64];
    while (read(Wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  for (int sig = 1; sig < NSIG; sig++) {
    if (!Pending[sig])
      continue;
    Pending[sig] = 0;
    dprintf("qn_server's main_catcher: Got %d (%s)\n", sig, signal_name(sig));
    switch (sig) {
    case SIGHUP:
      dprintf("Asked to HUP.  Nah!\n");
      break;
    case SIGINT:
      eprintf("\n--  FINE!  After all I've done for you!\a\n");
      exit(1);
    case SIGQUIT:
      eprintf("(I don't normally think of myself as a quitter)\a\n");
      exit(1);
    case SIGPIPE:
      eprintf("Broken pipe.\n");
      eprintf("A client application exited while communicating \n");
      eprintf("with the database server.\n\n");
      break;
    case SIGTERM:
      eprintf("Asked to terminate.\n");
      exit(1);
    default:
      break;
    }
  }
}

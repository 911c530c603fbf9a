/*
 * Gives signal handlers output that goes straight to write(), and installs handlers through
 * sigaction() so that interrupted system calls restart.
 */
#include "signal_safe.h"

#include <cstring>

#include "qn_write_whole.h"

void qn_write_text(int fd, const char *text)
{
  qn_write_whole(fd, text, strlen(text));
}

qn_sighandler_t qn_signal(int sig, qn_sighandler_t handler)
{
  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(sig, &sa, &old) != 0)
    return SIG_ERR;
  return old.sa_handler;
}

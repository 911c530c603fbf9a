#include "signal_safe.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

void qn_write_text(int fd, const char *text)
{
  size_t len = strlen(text);
  while (len > 0) {
    ssize_t n = write(fd, text, len);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return;
    }
    text += n;
    len -= static_cast<size_t>(n);
  }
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

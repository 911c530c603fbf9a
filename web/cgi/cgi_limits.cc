// The limits of one run.
#include "cgi_limits.h"

// Lowers the soft and the hard processor limit each on its own, and changes nothing when the
// current limits cannot be read.
void cgiLimitCpu()
{
  const rlim_t seconds = CGI_CPU_SECONDS;
  struct rlimit lim;
  if (getrlimit(RLIMIT_CPU, &lim) != 0)
    return;
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > seconds)
    lim.rlim_cur = seconds;
  if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max > seconds + 1)
    lim.rlim_max = seconds + 1;
  if (lim.rlim_cur > lim.rlim_max)
    lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_CPU, &lim);
}

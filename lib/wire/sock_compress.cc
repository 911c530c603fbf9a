// The process-wide compression switch for data blocks. Kept apart from the
// transfer unit so that a program keeping one switch per connection can
// link its own versions of these three instead.
#include <cstdio>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_lzo.h"
#include "sock_transfer.h"

namespace {
int Compress_flag = 0;
}

int compress_data_enable(int)
{
  dprintf("compress_data_enable [pid: %d]\n", static_cast<int>(getpid()));
  Compress_flag = 1;
  qn_compress_init();
  return Compress_flag;
}

int compress_data_disable(int)
{
  dprintf("compress_data_disable [pid: %d]\n", static_cast<int>(getpid()));
  Compress_flag = 0;
  return Compress_flag;
}

int get_compress_status(int)
{
  return Compress_flag;
}

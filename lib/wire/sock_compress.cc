// The compression switch for data blocks. The library keeps one flag for the
// whole process; a program that keeps one per connection installs its own
// switch from main.
#include <cstdio>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_lzo.h"
#include "sock_transfer.h"

namespace {

int Compress_flag = 0;

int process_enable(int)
{
  dprintf("compress_data_enable [pid: %d]\n", static_cast<int>(getpid()));
  Compress_flag = 1;
  return Compress_flag;
}

int process_disable(int)
{
  dprintf("compress_data_disable [pid: %d]\n", static_cast<int>(getpid()));
  Compress_flag = 0;
  return Compress_flag;
}

int process_status(int)
{
  return Compress_flag;
}

const compress_switch_t Process_switch = {process_enable, process_disable, process_status};
compress_switch_t Switch = Process_switch;

} // namespace

void set_compress_switch(const compress_switch_t *sw)
{
  Switch = sw != nullptr ? *sw : Process_switch;
}

int compress_data_enable(int sock)
{
  qn_compress_init();
  return Switch.enable(sock);
}

int compress_data_disable(int sock)
{
  return Switch.disable(sock);
}

int get_compress_status(int sock)
{
  return Switch.status(sock);
}

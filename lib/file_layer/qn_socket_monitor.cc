#include "qn_socket_monitor.h"

#include <cstdio>

#include "qn_diag.h"

namespace {

bool Monitor_on = false;
bool Registered = false;

} // namespace

int enable_socket_monitor()
{
  Monitor_on = true;
  return 0;
}

int qn_remove_socket_monitor()
{
  if (!Monitor_on)
    return 0;
  // Without an event loop no asynchronous request can be pending, so there
  // is never an early answer to collect here.
  if (!Registered) {
    eprintf("qn_remove_socket_monitor: trying to remove non-existing monitor\n");
    return 1;
  }
  Registered = false;
  return 0;
}

void qn_add_socket_monitor()
{
  if (!Monitor_on)
    return;
  if (Registered) {
    eprintf("qn_add_socket_monitor: trying to add interest with a request pending\n");
    return;
  }
  Registered = true;
}

#include "qn_socket_monitor.h"

#include <cstdio>

#include "qn_diag.h"

namespace {

bool Monitor_on = false;
bool Registered = false;

int loopless_enable()
{
  Monitor_on = true;
  return 0;
}

int loopless_remove()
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

void loopless_add()
{
  if (!Monitor_on)
    return;
  if (Registered) {
    eprintf("qn_add_socket_monitor: trying to add interest with a request pending\n");
    return;
  }
  Registered = true;
}

const socket_monitor_t Loopless = {loopless_enable, loopless_remove, loopless_add};
socket_monitor_t Monitor = Loopless;

} // namespace

void set_socket_monitor(const socket_monitor_t *monitor)
{
  Monitor = monitor != nullptr ? *monitor : Loopless;
}

int enable_socket_monitor()
{
  return Monitor.enable();
}

int qn_remove_socket_monitor()
{
  return Monitor.remove();
}

void qn_add_socket_monitor()
{
  Monitor.add();
}

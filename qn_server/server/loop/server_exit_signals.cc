// The central server's own handling of the signals that end or disturb it:
// the shared note-and-wake handler, with main_catcher run from the loop, so
// that exit handlers never run inside a signal handler.
#include "qn_parent_watch.h"
#include "server_exit_signals.h"
#include "server_startup.h"

void install_server_signals()
{
  catch_gently();
}

int server_signal_fd()
{
  return qn_noted_signal_fd();
}

void act_on_signals()
{
  // Drained first: a signal noted meanwhile leaves a byte for the next wait.
  if (int fd = qn_noted_signal_fd(); fd >= 0)
    qn_drain_wake(fd);
  handle_gentle_signals();
}

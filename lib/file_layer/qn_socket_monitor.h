#ifndef QN_SOCKET_MONITOR_H
#define QN_SOCKET_MONITOR_H

// The GUI's watch on its agent socket. A synchronous exchange with the agent
// (the remote branch of the qn file layer) takes the socket out of the event
// loop first and gives it back afterwards, so that the loop never reads an
// answer meant for the exchange.
//
// By default the watch is the form without an event loop: a switch and a
// registered flag, since no answer can be pending there. A program whose
// event loop watches the agent socket installs its own monitor from main
// (set_socket_monitor), before anything asks for it; the three calls below
// then go to it.

// Switches the monitor on; 0. The watch itself starts with
// qn_add_socket_monitor.
int enable_socket_monitor();
// 0 when the watch was taken out, or while the monitor is off; 1, with a
// message on the error output, when there was none to take out.
int qn_remove_socket_monitor();
// Puts the watch back; nothing while the monitor is off. A watch already in
// place is reported on the error output and left as it is.
void qn_add_socket_monitor();

// A monitor: the three calls above.
struct socket_monitor_t {
  int (*enable)();
  int (*remove)();
  void (*add)();
};
// Copies the monitor (all three functions set); NULL restores the form
// without an event loop.
void set_socket_monitor(const socket_monitor_t *monitor);

#endif

#ifndef QN_SOCKET_MONITOR_H
#define QN_SOCKET_MONITOR_H

// The GUI's watch on its agent socket. A synchronous exchange with the agent
// (the remote branch of the qn file layer) takes the socket out of the event
// loop first and gives it back afterwards, so that the loop never reads an
// answer meant for the exchange.
//
// This unit is the form without a toolkit event loop: the watch is a switch
// and a registered flag. A GUI that has an event loop defines these three
// functions itself, and its definitions take the place of these.

// Switches the monitor on; 0. The watch itself starts with
// qn_add_socket_monitor.
int enable_socket_monitor();
// 0 when the watch was taken out, or while the monitor is off; 1, with a
// message on the error output, when there was none to take out.
int qn_remove_socket_monitor();
// Puts the watch back; nothing while the monitor is off. A watch already in
// place is reported on the error output and left as it is.
void qn_add_socket_monitor();

#endif

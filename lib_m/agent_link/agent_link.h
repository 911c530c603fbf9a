#ifndef AGENT_LINK_H
#define AGENT_LINK_H

// A GUI program's agent and the one socket to it. The agent is started once,
// locally by fork and exec or on the central server's host through the
// server, and connects back to a port the GUI listens on; the two exchange
// process ids and switch their send buffering on (and, remotely, the
// socket's scrambling and, when asked for, compression).
//
// Requests then travel as qn_request_t records. qn_socket_do_this sends one
// and returns at once: its answer (a qn_response_t, when the record asks for
// one) reaches the callbacks later through the event loop, which watches the
// socket. qn_socket_system waits for its answer. Every other exchange on the
// socket (the remote file layer) takes the socket out of the loop's watch
// first and gives it back afterwards (qn_socket_monitor.h): taking it out
// collects an answer still to come, which a 0-ms timer then delivers, so
// the bytes of two exchanges never mix.
//
// One agent and at most one request with an answer pending at a time; the
// program stays busy meanwhile.

#include <X11/Intrinsic.h>

#include "qn_daemon.h"
#include "qn_socket_monitor.h"

// A callback of a request: it gets the answer.
typedef void (*qn_response_fn)(qn_response_t *response);

// Makes the event loop's watch of this unit the file layer's socket monitor
// (set_socket_monitor). Called once from main, before start-up.
void qn_install_agent_monitor();

// Starts the agent on this host and waits up to 60 seconds for it; returns
// its process id. Every failure ends the program (status 1); a program that
// cannot be run kills the GUI from the child.
int qn_fork_socket_daemon(const char *kid, const char *universe_dir, int type, int base_port, int debug_flag);
// Has the central server start the agent on its host, which connects back
// from bind_ip (the server's address as this program sees it); the process
// id it reports, or 0 when the server refused the start or the agent did not
// connect within 60 seconds.
int qn_fork_remote_socket_daemon(const char *kid, const char *universe_dir, int type, int base_port,
                                 int debug_flag, const char *bind_ip);

// Makes an already connected socket the program's agent socket, as a
// started agent's becomes (for in-process drivers that play the agent on a
// socket pair).
void qn_adopt_agent_socket(int sock);

// The callbacks of the pending request: flag 0 goes to on_success, any other
// to on_failure; a NULL callback is not called.
void qn_set_funcs(qn_response_fn on_success, qn_response_fn on_failure);
// The input callback on the agent socket (and, with no socket, the timer
// that delivers a collected answer): hands the answer to the callbacks. An
// answer that comes with no request pending is dropped unseen. A socket
// that fails ends the program (status 1).
void qn_socket_catcher(XtPointer client_data, int *source, XtInputId *id);
// Sends the request and returns once the agent has acknowledged it. When
// the record has vcsd_port set, a daemon is borrowed from the central server
// first and named in the record (port 0 when none was free: the agent then
// answers the failure). A failed send or acknowledgement ends the program
// (status 1).
void qn_socket_do_this(qn_request_t *request, qn_response_fn on_success, qn_response_fn on_failure);
// Runs the command line through the agent's shell in the current group and
// returns the answer's flag (the command's exit status as the agent tells
// it); the command's log is removed. -1 for a command longer than the
// record holds; a failed exchange ends the program (status 1).
int qn_socket_system(const char *command);

// Kills an agent started on this host (SIGKILL); registered to run at exit.
void kill_the_kid();

#endif

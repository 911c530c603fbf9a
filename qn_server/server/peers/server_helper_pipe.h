#ifndef QN_SERVER_HELPER_PIPE_H
#define QN_SERVER_HELPER_PIPE_H

// The server's side of its helper process server_kid: its start with two
// pipes, the start-port exchange, and the orders and notices handed to it.

#include "qn_daemon.h"

extern int Kid_pid;
// Starts the helper with its two pipes: its pid, or -1 when it could not be
// started (reported).
int qn_fork_daemon(const char *prog, int unused, const char *universe, int debug_flag);
// The helper's answer to one order. A broken pipe ends the process
// (SERVER_EXIT_FAILURE) unless the exit handlers have begun: then -1.
// -1 also when no answer came within 10 s, and for every order while the
// late answer of such an order has not come yet.
int qn_do_this_now(qn_request_t *req);
// Hands a notice to the helper without waiting for its answer, which the
// loop collects: 0, or -1 (reported) when it cannot be handed over or an
// order's answer is overdue. On the way out it waits as qn_do_this_now does.
int qn_send_notice(qn_request_t *req);
// The loop's wait in seconds, cut to when the oldest notice's answer falls
// due; check_kid_orders then reports it when it has not come.
int kid_wait_seconds(int seconds);
void check_kid_orders();
void kill_the_kid();
// The start-port exchange: the bound port, or -1 when none came.
int kid_port_exchange(int first_port);
// The exit handlers have begun: a failed order then returns instead of exiting.
void helper_exit_started();
// The helper's answer pipe, for the loop to watch between orders (-1 once
// the helper is known to be gone).
int kid_answer_fd();
// The loop found that pipe readable: answers of notices and late answers of
// orders that ran out of time are taken; a helper that has ended ends the server
// (SERVER_EXIT_FAILURE), as a failed order does.
void kid_answer_readable();

#endif

#ifndef QN_SERVER_EXIT_SIGNALS_H
#define QN_SERVER_EXIT_SIGNALS_H

// Signals that end or disturb the server are only noted by the handler; the
// loop acts on them.
void install_server_signals();
// The descriptor a select loop watches for noted signals (-1 none).
int server_signal_fd();
// Handles the noted signals: prints their lines, exits for the fatal ones.
void act_on_signals();

#endif

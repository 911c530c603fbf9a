#ifndef SIGNAL_SAFE_H
#define SIGNAL_SAFE_H

// The two calls that signal handlers and the error reports beneath every
// other unit share: installing a handler and writing a text with write()
// alone.

#include <csignal>

typedef void (*qn_sighandler_t)(int);
// Installs handler for sig with SA_RESTART; the previous handler, or SIG_ERR.
qn_sighandler_t qn_signal(int sig, qn_sighandler_t handler);

// Writes the whole text to the descriptor with write() alone, so that a
// signal handler can use it while stdio or malloc may be mid-call.
void qn_write_text(int fd, const char *text);

#endif

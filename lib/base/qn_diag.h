#ifndef QN_DIAG_H
#define QN_DIAG_H

// Error, debug and console output shared by every program, with the optional
// log file and the time banner that marks a pause in the output.
//
// The text a %s or %c value brings (an identity, a path, anything a peer
// sent) is written with its control bytes (CR, LF, TAB, ESC, ...) shown as
// blanks, so that it cannot end a line or start a forged one; line ends
// belong in the format.

#include <cstdarg>
#include <cstdio>

void eprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void qn_dprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void cprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// qn_dprintf for a caller that forwards its own arguments.
void qn_vdprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
void eperror(const char *text);
// A failed send or receive step of a request: the system error text (as
// perror without a prefix), then "CHECK_RET in <unit>, line <n>: <what>,
// ret=<code>". A spent wait limit (808) is left to whoever set the limit.
void qn_check_ret(const char *unit, int line, const char *what, int ret);

void set_debug(int flag);
void toggle_debug();
int debug();
void catch_debug_signals();
void debug_signal_catcher(int sig);

// Opens the log (truncating it) with the rights of the user who started the
// program, also in a set-id program.
void logging_on(const char *prog, const char *filename);
int logging();
FILE *logging_fp();
void close_log();

// The debug switch itself; read it through debug().
extern volatile int debugging;

// The library has its own dprintf (debug text), which shadows the C
// library's descriptor printf wherever this header is seen; <cstdio> is
// included above so that its declaration is never rewritten. While debugging
// is off a debug call costs one test of the switch.
#define dprintf(...) \
  do { if (debugging) qn_dprintf(__VA_ARGS__); } while (0)

// Runs a step; when it fails, reports it with qn_check_ret under the unit
// name the calling file keeps in Module and returns its code.
#define QN_CHECK_STEP(expr, what)                 \
  do {                                            \
    int check_r_ = (expr);                        \
    if (check_r_ != 0) {                          \
      qn_check_ret(Module, __LINE__, what, check_r_); \
      return check_r_;                            \
    }                                             \
  } while (0)

#endif

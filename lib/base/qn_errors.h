#ifndef QN_ERRORS_H
#define QN_ERRORS_H

// Result codes shared by every program, their user messages, the fatal-signal
// report, checked allocation and blank trimming.

#include <csignal>
#include <cstddef>

// Socket transfers.
enum {
  QN_SEND_FAILED = 800,
  QN_RECV_FAILED = 801,
  QN_WRONG_NATURE = 802,
  QN_WRONG_SIZE = 803,
  QN_NOTHING_RECEIVED = 804,
  QN_NOTHING_SENT = 805,
  QN_ZERO_SEND = 806,
  QN_ZERO_RECV = 807,
  // The serving side's time limit on waiting for a peer ran out.
  QN_WAIT_LIMIT_PASSED = 808,
};

// Environment and connections.
enum {
  QN_ENV_MISSING = 900,
  QN_UNKNOWN_HOST = 1000,
  QN_SERVER_UNREACHABLE = 1001,
  QN_SOCKET_ERROR = 1002,
  QN_IDENT_REFUSED = 1003,
  QN_NO_FREE_PORT = 1004,
  QN_NO_LM_PORT = 1005,
  QN_LM_UNREACHABLE = 1006,
};

// Exit statuses the library itself uses.
enum {
  QN_EXIT_NO_MEMORY = 999,
  QN_EXIT_FATAL = -1,
  QN_EXIT_NOT_PREPARED = -5,
  QN_EXIT_FAILURE = 1,
};

struct err_pair_t {
  int code;
  const char *string;
};

extern const err_pair_t err_pair[];

const char **qn_error_strings(int code);
[[noreturn]] void qn_error_out(int code, const char *text);
// qn_error_out whose last line is why, when given: after the code's own
// lines, or in place of the unknown-code line of a code that has none.
[[noreturn]] void qn_error_out_why(int code, const char *text, const char *why);

void init_exceptions(const char *prog_id);
const char *get_prog_name();

// The one child that must not outlive this process (0: none).
extern volatile int Child_pid;

// Run by the fatal-signal report after the child is gone; must be
// async-signal-safe. The per-process work directory registers its removal here.
void qn_set_fatal_cleanup(void (*fn)());

// Writes the whole text to the descriptor with write() alone, so that a
// signal handler can use it while stdio or malloc may be mid-call.
void qn_write_text(int fd, const char *text);

void *qn_malloc(int size);
void *qn_calloc(int count, int size);
void *qn_realloc(void *block, int size);
char *qn_strdup(const char *text);
char *qn_strdup2(const char *text);
int qn_strlen2(char *text);
int left_justify(char *text);

typedef void (*qn_sighandler_t)(int);
qn_sighandler_t qn_signal(int sig, qn_sighandler_t handler);
int qn_max_open_files();

#endif
